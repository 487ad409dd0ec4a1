import { afterEach, describe, expect, it, vi } from "vitest";
import { csvField, csvRecord } from "../../contract/csv";
import { fakeFetch, jsonReply } from "../service/fakeFetch";
import { errorToast, resetWorkspace, successToast } from "../workspace/state";
import { csvText, exportCsv, exportFullCsv } from "./csvExport";

describe("csvText", () => {
  it("quotes every value, doubles quotes, keeps commas and line breaks in one field, leaves null empty", () => {
    const text = csvText(
      ["id", 'dice "hola"', "datos"],
      [
        [1, 'a, "b"\nc', { x: [1, 2] }],
        [2.5, null, true],
      ],
    );
    expect(text).toBe(
      ['"id","dice ""hola""","datos"', '"1","a, ""b""\nc","{""x"":[1,2]}"', '"2.5",,"true"'].join("\n"),
    );
  });

  it("a table without rows gives the header line alone", () => {
    expect(csvText(["id"], [])).toBe('"id"');
  });

  it("a row shorter than the header leaves the missing fields empty", () => {
    expect(csvText(["a", "b", "c"], [["x"]])).toBe('"a","b","c"\n"x",,');
  });
});

describe("csvField", () => {
  it.each([
    ["a plain text", "Lima", '"Lima"'],
    ["the empty text, unlike null", "", '""'],
    ["a comma", "a,b", '"a,b"'],
    ["double quotes, doubled", 'dijo "sí"', '"dijo ""sí"""'],
    ["line breaks, kept", "uno\ndos\r\ntres", '"uno\ndos\r\ntres"'],
    ["null", null, ""],
    ["an absent value", undefined, ""],
    ["an integer", 42, '"42"'],
    ["a decimal", -0.125, '"-0.125"'],
    ["true", true, '"true"'],
    ["false", false, '"false"'],
    ["an object, as compact JSON", { a: [1, "x"], b: null }, '"{""a"":[1,""x""],""b"":null}"'],
    ["an array", [1, "dos", null], '"[1,""dos"",null]"'],
  ])("%s", (_, value, field) => {
    expect(csvField(value)).toBe(field);
  });

  it("joins a record's fields with commas, header names quoted like values", () => {
    expect(csvRecord(["id", "nombre, apellido", 'alias "corto"'])).toBe('"id","nombre, apellido","alias ""corto"""');
    expect(csvRecord([null, 1, null])).toBe(',"1",');
  });
});

describe("exportCsv", () => {
  afterEach(() => {
    resetWorkspace();
    vi.restoreAllMocks();
  });

  /** The files offered for download: their names and their bytes. */
  function catchDownloads(): { name: string; blob: Blob }[] {
    const offered: { name: string; blob: Blob }[] = [];
    const blobs = new Map<string, Blob>();
    vi.spyOn(URL, "createObjectURL").mockImplementation((blob) => {
      const url = `blob:${blobs.size}`;
      blobs.set(url, blob as Blob);
      return url;
    });
    vi.spyOn(URL, "revokeObjectURL").mockImplementation(() => undefined);
    vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
      offered.push({ name: this.download, blob: blobs.get(this.href)! });
    });
    return offered;
  }

  it("asks for the first 1000 rows unsorted, offers the file and counts the total capped at 1000", async () => {
    const { requests } = fakeFetch(
      jsonReply(200, {
        columns: [
          { name: "id", type: "int" },
          { name: "nombre", type: "text" },
        ],
        rows: [
          [1, "Ana"],
          [2, null],
        ],
        primaryKeys: ["id"],
        page: 1,
        pageSize: 1000,
        total: 25000,
        totalPages: 25,
      }),
    );
    const offered = catchDownloads();
    await exportCsv("pg 1", "ventas", "public.clientes");

    expect(requests.map((r) => r.url)).toEqual([
      "http://127.0.0.1:8791/api/connections/pg%201/databases/ventas/tables/public.clientes/rows?page=1&pageSize=1000",
    ]);
    expect(offered.map((file) => [file.name, file.blob.type])).toEqual([
      ["ventas-public.clientes.csv", "text/csv;charset=utf-8"],
    ]);
    const bytes = new Uint8Array(await offered[0].blob.arrayBuffer());
    expect([...bytes.slice(0, 3)]).toEqual([0xef, 0xbb, 0xbf]);
    expect(new TextDecoder().decode(bytes.slice(3))).toBe('"id","nombre"\n"1","Ana"\n"2",');
    expect(successToast.value).toBe(`CSV generado: ${(1000).toLocaleString()} registros`);
    expect((1000).toLocaleString()).not.toBe("1000");
  });

  it.each([
    ["a total of 0 counts the rows received", { total: 0, rows: [[1]] }, "CSV generado: 1 registros"],
    ["an empty table counts 0", { total: 0, rows: [] }, "CSV generado: 0 registros"],
  ])("%s", async (_, reply, toast) => {
    fakeFetch(
      jsonReply(200, {
        columns: [{ name: "id", type: "int" }],
        primaryKeys: [],
        page: 1,
        pageSize: 1000,
        totalPages: 1,
        ...reply,
      }),
    );
    catchDownloads();
    await exportCsv("p", "db", "t");
    expect(successToast.value).toBe(toast);
  });

  it("a refusal shows its error, or the fallback, and offers no file", async () => {
    const offered = catchDownloads();
    fakeFetch(jsonReply(404, { error: "No existe la tabla t." }));
    await exportCsv("p", "db", "t");
    expect(errorToast.value).toBe("No existe la tabla t.");
    fakeFetch(jsonReply(500, {}));
    await exportCsv("p", "db", "t");
    expect(errorToast.value).toBe("No se pudo exportar la tabla.");
    expect(offered).toEqual([]);
    expect(successToast.value).toBe("");
  });
});

describe("exportFullCsv", () => {
  afterEach(() => {
    resetWorkspace();
    vi.restoreAllMocks();
  });

  it.each([
    ["a live session: the window goes to the download", jsonReply(200, { connectionIds: ["pg 1"] }), "", true],
    [
      "no live session: the toast says so and the page stays",
      jsonReply(200, { connectionIds: [] }),
      "La conexión no está activa. Vuelve a conectarla antes de exportar la tabla.",
      false,
    ],
    ["the service refuses", jsonReply(500, {}), "No se pudo exportar la tabla.", false],
  ])("%s", async (_, reply, error, navigated) => {
    const location = { href: "" };
    vi.spyOn(window, "location", "get").mockReturnValue(location as unknown as Location);
    const { requests } = fakeFetch(reply);
    await exportFullCsv("pg 1", "ventas", "public.clientes");
    expect(requests.map((r) => r.url)).toEqual(["http://127.0.0.1:8791/api/sessions"]);
    expect(errorToast.value).toBe(error);
    expect(location.href).toBe(
      navigated ? "http://127.0.0.1:8791/api/connections/pg%201/databases/ventas/tables/public.clientes/csv" : "",
    );
  });
});
