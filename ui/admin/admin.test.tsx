import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { actions, slots } from "../app";
import { fakeFetch, jsonReply, settle as settleReplies, type RecordedRequest } from "../service/fakeFetch";
import { writable } from "../workspace/testState";
import { AppShell } from "../workspace/frame/AppShell";
import type { ConnectionProfile, TableAction } from "../workspace/records";
import { connections } from "../connections/state";
import { openTablesOverview, tableSummaries } from "../overview/state";
import { tablesByDatabase } from "../schema/state";
import { openTable, tableRequest, tableSort, tableTabs } from "../tables/state";
import { activeDocumentKey, errorToast, resetWorkspace, successToast, viewMode } from "../workspace/state";
import { openTableAction, tableActionTarget } from "./state";

const tienda: ConnectionProfile = {
  id: "pg",
  name: "Tienda",
  kind: "postgres",
  host: "h",
  port: 5432,
  status: "connected",
};
const target = { profile: tienda, database: "ventas", table: "clientes" };

let requests: RecordedRequest[];
let routes: Record<string, () => Response | Promise<Response>>;

const settle = () => act(settleReplies);
const described = (r: RecordedRequest) => {
  const url = new URL(r.url);
  return `${r.method} ${decodeURIComponent(url.pathname)}${url.search}${r.body ? ` ${r.body}` : ""}`;
};
const sent = () => requests.map(described);
const summaries = (...names: string[]) => ({ tables: names.map((name) => ({ name, rows: 0 })) });
const rowsReply = (page: number, pageSize: number) =>
  jsonReply(200, {
    columns: [{ name: "id", type: "int4" }],
    rows: [[1]],
    primaryKeys: ["id"],
    durationMs: 2,
    page,
    pageSize,
    total: 1500,
    totalPages: Math.ceil(1500 / pageSize),
  });
const dialog = () => within(screen.getByRole("dialog"));
const button = (name: string) => dialog().getByRole("button", { name }) as HTMLButtonElement;
const type = (label: RegExp | string, text: string) =>
  fireEvent.input(dialog().getByLabelText(label), { target: { value: text } });

beforeEach(async () => {
  localStorage.clear();
  resetWorkspace();
  writable(connections).value = [tienda];
  routes = {
    "GET /api/connections/pg/databases/ventas/tables/metadata": () => jsonReply(200, summaries("clientes")),
    "GET /api/connections/pg/databases/ventas/tables": () => jsonReply(200, { tables: [{ name: "pedidos" }] }),
  };
  requests = fakeFetch((request) => {
    const route = routes[`${request.method} ${new URL(request.url).pathname}`];
    return route ? route() : jsonReply(200, {});
  }).requests;
  render(<AppShell slots={slots} actions={actions} />);
  await settle();
  requests.length = 0;
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

describe("the new-table dialog", () => {
  beforeEach(async () => {
    await act(() => openTablesOverview(tienda, "ventas"));
    fireEvent.click(screen.getByRole("button", { name: "New Table" }));
    requests.length = 0;
  });

  it("checks the name as typed, creates the trimmed name, announces it and reloads the overview", async () => {
    expect(dialog().getByRole("heading").textContent).toBe("Nueva tabla");
    expect(screen.getByRole("dialog").querySelector(".modal-title p")!.textContent).toBe(
      "Se creará en la base de datos ventas.",
    );
    const field = dialog().getByLabelText("Nombre de la tabla") as HTMLInputElement;
    expect([document.activeElement === field, field.placeholder]).toEqual([true, "mi_nueva_tabla"]);
    expect(screen.getByRole("dialog").querySelector(".info-note")!.textContent).toBe(
      "La tabla comenzará con una columna id autoincremental como clave primaria.",
    );
    const error = () => screen.getByRole("dialog").querySelector(".field-error")?.textContent;
    expect([error(), button("Crear tabla").disabled]).toEqual([undefined, true]);
    for (const invalid of ["2024_clientes", "mi-tabla", "tabla nueva", "   "]) {
      type("Nombre de la tabla", invalid);
      expect([error(), button("Crear tabla").disabled]).toEqual([
        "Usa letras, números y guion bajo; el nombre debe comenzar con una letra o guion bajo.",
        true,
      ]);
    }

    let release!: () => void;
    routes["POST /api/connections/pg/databases/ventas/tables"] = () =>
      new Promise((resolve) => (release = () => resolve(jsonReply(201, {}))));
    routes["GET /api/connections/pg/databases/ventas/tables/metadata"] = () =>
      jsonReply(200, summaries("clientes", "nueva_tabla"));
    type("Nombre de la tabla", "  nueva_tabla ");
    expect(error()).toBeUndefined();
    fireEvent.click(button("Crear tabla"));
    await settle();
    expect([button("Creando…").disabled, button("Cancelar").disabled, button("Cerrar").disabled]).toEqual([
      true,
      true,
      true,
    ]);
    release();
    await settle();

    expect(screen.queryByRole("dialog")).toBeNull();
    expect(successToast.value).toBe("Tabla nueva_tabla creada");
    expect(sent()).toEqual([
      'POST /api/connections/pg/databases/ventas/tables {"name":"nueva_tabla"}',
      "GET /api/connections/pg/databases/ventas/tables/metadata",
    ]);
    expect(tableSummaries.value.map((summary) => summary.name)).toEqual(["clientes", "nueva_tabla"]);
    expect(tablesByDatabase.value["pg:ventas"]).toEqual(["clientes", "nueva_tabla"]);
  });

  it("keeps the dialog open with the refusal, or its fallback, in the error line", async () => {
    type("Nombre de la tabla", "clientes");
    for (const [reply, shown] of [
      [jsonReply(400, { error: 'la relación "clientes" ya existe' }), 'la relación "clientes" ya existe'],
      [jsonReply(500, {}), "No se pudo crear la tabla."],
    ] as const) {
      routes["POST /api/connections/pg/databases/ventas/tables"] = () => reply;
      fireEvent.submit(screen.getByRole("dialog"));
      await settle();
      expect(screen.getByRole("dialog").querySelector(".field-error")!.textContent).toBe(shown);
      expect(button("Crear tabla").disabled).toBe(false);
    }
    expect(sent().every((request) => request.startsWith("POST"))).toBe(true);
    expect(successToast.value).toBe("");
    fireEvent.click(button("Cancelar"));
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});

describe("the table-action dialog", () => {
  const open = (action: TableAction, table = target.table) => act(() => openTableAction({ ...target, table }, action));
  const confirm = async (table = target.table) => {
    type(/^Escribe/, table);
    fireEvent.submit(screen.getByRole("dialog"));
    await settle();
  };

  it.each([
    ["drop", "Eliminar tabla", "La estructura y todos sus datos serán eliminados.", "Eliminar definitivamente"],
    [
      "truncate",
      "Truncar tabla",
      "Todos los registros serán eliminados y se reiniciará el autoincremento cuando sea compatible.",
      "Truncar tabla",
    ],
    ["empty", "Vaciar tabla", "Todos los registros serán eliminados, pero la estructura permanecerá.", "Vaciar tabla"],
  ] as const)(
    "%s: says what it destroys and where, and waits for the exact name",
    async (action, heading, detail, label) => {
      await open(action, "Clientes");
      const box = screen.getByRole("dialog");
      expect([dialog().getByRole("heading").textContent, box.querySelector(".modal-title p")!.textContent]).toEqual([
        heading,
        detail,
      ]);
      expect(box.querySelector(".table-action-location")!.textContent).toBe(
        "ConexiónTiendaBase de datosventasTablaClientes",
      );
      const field = dialog().getByLabelText(/^Escribe/) as HTMLInputElement;
      expect([document.activeElement === field, field.autocomplete]).toEqual([true, "off"]);
      for (const typed of ["", "clientes", "Clientes "]) {
        type(/^Escribe/, typed);
        expect(button(label).disabled).toBe(true);
      }
      type(/^Escribe/, "Clientes");
      expect(button(label).disabled).toBe(false);
      fireEvent.click(button("Cancelar"));
      expect(tableActionTarget.value).toBeNull();
      expect(requests).toEqual([]);
    },
  );

  it("a drop closes the table's tab, reloads the tree's list and then the overview of that database", async () => {
    routes["GET /api/connections/pg/databases/ventas/tables/clientes/rows"] = () => rowsReply(1, 100);
    await act(() => openTable(tienda, "ventas", "clientes"));
    await act(() => openTablesOverview(tienda, "ventas"));
    routes["GET /api/connections/pg/databases/ventas/tables/metadata"] = () => jsonReply(200, summaries("pedidos"));
    const toasts: string[] = [];
    const stop = successToast.subscribe((text) => text && toasts.push(text));
    requests.length = 0;

    await open("drop");
    await confirm();
    stop();

    expect(sent()).toEqual([
      'POST /api/connections/pg/databases/ventas/tables/clientes/action {"action":"drop"}',
      "GET /api/connections/pg/databases/ventas/tables",
      "GET /api/connections/pg/databases/ventas/tables/metadata",
    ]);
    expect(tableTabs.value).toEqual([]);
    expect(toasts).toEqual(["Lista de tablas actualizada", "Tabla eliminada"]);
    expect([activeDocumentKey.value, viewMode.value]).toEqual(["objects:pg:ventas", "tables"]);
    expect(tableSummaries.value.map((summary) => summary.name)).toEqual(["pedidos"]);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("emptying a table open at a later page reloads its first page at the same size, unsorted, and shows it", async () => {
    routes["GET /api/connections/pg/databases/ventas/tables/clientes/rows"] = () => rowsReply(5, 250);
    await act(() => openTable(tienda, "ventas", "clientes", 5, 250, { column: "id", direction: "desc" }));
    await act(() => openTablesOverview(tienda, "ventas"));
    routes["GET /api/connections/pg/databases/ventas/tables/clientes/rows"] = () => rowsReply(1, 250);
    requests.length = 0;

    await open("empty");
    await confirm();

    expect(sent()).toEqual([
      'POST /api/connections/pg/databases/ventas/tables/clientes/action {"action":"empty"}',
      "GET /api/connections/pg/databases/ventas/tables/clientes/rows?page=1&pageSize=250",
    ]);
    expect([activeDocumentKey.value, viewMode.value, tableSort.value]).toEqual(["pg:ventas:clientes", "table", null]);
    expect(tableRequest.value).toMatchObject({ page: 1, pageSize: 250 });
    expect(successToast.value).toBe("Tabla vaciada");
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("truncating a table that no tab shows reloads nothing", async () => {
    await open("truncate");
    await confirm();
    expect(sent()).toEqual(['POST /api/connections/pg/databases/ventas/tables/clientes/action {"action":"truncate"}']);
    expect(successToast.value).toBe("Tabla truncada");
  });

  it.each([
    [jsonReply(409, { error: "la tabla está bloqueada" }), "la tabla está bloqueada"],
    [jsonReply(500, {}), "No se pudo completar la acción."],
    [new TypeError("Failed to fetch"), "Failed to fetch"],
  ])("a refusal closes the dialog, shows %# in the error toast and refreshes nothing", async (reply, shown) => {
    routes["POST /api/connections/pg/databases/ventas/tables/clientes/action"] = () => {
      if (reply instanceof Error) throw reply;
      return reply;
    };
    await open("drop");
    await confirm();
    expect(errorToast.value).toBe(shown);
    expect(successToast.value).toBe("");
    expect(requests).toHaveLength(1);
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
