import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { actions, slots } from "../app";
import { formatCount } from "../overview/format";
import { fakeFetch, jsonReply, settle as settleReplies, type RecordedRequest } from "../service/fakeFetch";
import { writable } from "../workspace/testState";
import { AppShell } from "../workspace/frame/AppShell";
import type { ConnectionProfile } from "../workspace/records";
import { connections } from "../connections/state";
import { changePage, editCell, openTable, selectedRecordIndex, tableTabs } from "./state";
import { objectsTarget } from "../overview/state";
import { activeDocumentKey, errorToast, resetWorkspace, viewMode } from "../workspace/state";

const tienda: ConnectionProfile = {
  id: "pg",
  name: "Tienda",
  kind: "postgres",
  host: "h",
  port: 5432,
  status: "connected",
};

const page = (primaryKeys = ["id"], more = {}) => ({
  columns: [
    { name: "id", type: "integer" },
    { name: "name", type: "text" },
  ],
  rows: [
    [1, "Ana"],
    [2, "Luis"],
    [3, null],
  ],
  primaryKeys,
  durationMs: 7,
  page: 1,
  pageSize: 100,
  total: 1150,
  totalPages: 12,
  ...more,
});

let requests: RecordedRequest[];
let answer: (request: RecordedRequest) => Response | Promise<Response>;

const settle = () => act(settleReplies);
const toolbar = () => within(document.querySelector<HTMLElement>(".table-toolbar")!);
const bar = () => within(document.querySelector<HTMLElement>(".pagination-bar")!);
const counter = () => document.querySelector(".table-counter")!.textContent;
const lastQuery = () => new URL(requests.at(-1)!.url).search;

beforeEach(async () => {
  localStorage.clear();
  resetWorkspace();
  writable(connections).value = [tienda];
  answer = () => jsonReply(200, page());
  requests = fakeFetch((request) => answer(request)).requests;
  render(<AppShell slots={slots} actions={actions} />);
  await act(() => openTable(tienda, "tienda", "clientes"));
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

describe("the tab strip", () => {
  it("every tab is reached with Tab and shown with Enter or Space; keys on a close button stay its own", async () => {
    writable(objectsTarget).value = { profile: tienda, database: "tienda" };
    await act(() => {});
    const tab = (kind: string) => document.querySelector<HTMLElement>(`.tabs .${kind}`)!;
    expect(["query-tab", "objects-tab", "table-tab"].map((kind) => tab(kind).tabIndex)).toEqual([0, 0, 0]);

    fireEvent.keyDown(tab("query-tab"), { key: "Enter" });
    expect([viewMode.value, activeDocumentKey.value]).toEqual(["query", "query-1"]);
    fireEvent.keyDown(tab("table-tab"), { key: " " });
    expect([viewMode.value, activeDocumentKey.value]).toEqual(["table", "pg:tienda:clientes"]);
    await settle();
    fireEvent.keyDown(tab("objects-tab"), { key: "Enter" });
    expect(viewMode.value).toBe("tables");
    await settle();

    fireEvent.keyDown(tab("table-tab"), { key: "Enter" });
    await settle();
    fireEvent.keyDown(screen.getByRole("button", { name: "Cerrar clientes" }), { key: "Enter" });
    fireEvent.keyDown(tab("query-tab"), { key: "a" });
    expect([viewMode.value, tableTabs.value.length]).toEqual(["table", 1]);
  });
});

describe("the table toolbar", () => {
  it("names the table and counts the rows passing the page filter, with the keys or read only", async () => {
    expect(document.querySelector(".table-toolbar strong")!.textContent).toBe("tienda.clientes");
    expect(counter()).toBe("3 registros en esta página · PK: id");
    fireEvent.input(screen.getByPlaceholderText("Buscar en esta página"), { target: { value: " LU " } });
    await settle();
    expect(counter()).toBe("1 de 3 registros en esta página · PK: id");
    // A null cell never matches, not even "null".
    fireEvent.input(screen.getByPlaceholderText("Buscar en esta página"), { target: { value: "null" } });
    await settle();
    expect(counter()).toBe("0 de 3 registros en esta página · PK: id");

    answer = () => jsonReply(200, page([]));
    await act(() => openTable(tienda, "tienda", "log"));
    expect(counter()).toBe("0 de 3 registros en esta página · Solo lectura");
  });

  it("shows the loading state while a page is read, and its tab turns", async () => {
    let release!: () => void;
    answer = async () => {
      await new Promise<void>((resolve) => (release = resolve));
      return jsonReply(200, page());
    };
    const loading = openTable(tienda, "tienda", "pedidos");
    await settle();
    expect(screen.getByRole("heading").textContent).toBe("Cargando tienda.pedidos");
    expect(document.querySelector(".pagination-bar")).toBeNull();
    expect(document.querySelector(".table-tab.active .spin")).not.toBeNull();
    release();
    await act(() => loading);
    expect(screen.queryByText("Cargando tienda.pedidos")).toBeNull();
  });

  it("Delete Record waits for a selected row of a page with keys; Editar refuses a page without keys", async () => {
    expect(toolbar().getByRole("button", { name: "Delete Record" }).hasAttribute("disabled")).toBe(true);
    await act(() => {
      writable(selectedRecordIndex).value = 1;
    });
    expect(toolbar().getByRole("button", { name: "Delete Record" }).hasAttribute("disabled")).toBe(false);

    answer = () => jsonReply(200, page([]));
    await act(() => openTable(tienda, "tienda", "log"));
    fireEvent.click(toolbar().getByRole("button", { name: "Editar" }));
    await settle();
    expect(errorToast.value).toBe("Esta tabla no tiene clave primaria y no puede editarse de forma segura.");
    expect(toolbar().queryByRole("button", { name: "Cancelar" })).toBeNull();
  });

  it("Delete Record asks with the window's prompt, naming the row's key; only a yes deletes it", async () => {
    await act(() => {
      writable(selectedRecordIndex).value = 1;
    });
    const confirm = vi.fn(() => false);
    vi.stubGlobal("confirm", confirm);
    const deletes = () => requests.filter((request) => request.method === "DELETE").map((request) => request.body);
    fireEvent.click(toolbar().getByRole("button", { name: "Delete Record" }));
    await settle();
    expect(confirm).toHaveBeenCalledWith(
      '¿Eliminar el registro seleccionado de clientes?\n\nClave: {"id":2}\n\nEsta acción no se puede deshacer.',
    );
    expect([deletes(), selectedRecordIndex.value]).toEqual([[], 1]);

    confirm.mockReturnValue(true);
    fireEvent.click(toolbar().getByRole("button", { name: "Delete Record" }));
    await settle();
    expect([deletes(), selectedRecordIndex.value]).toEqual([['{"keys":{"id":2}}'], null]);
  });

  it("in edit mode the save button counts edited cells, and Cancelar drops them", async () => {
    fireEvent.click(toolbar().getByRole("button", { name: "Editar" }));
    await settle();
    const save = () => toolbar().getByRole("button", { name: /^Guardar/ });
    expect([save().textContent, save().hasAttribute("disabled")]).toEqual(["Guardar", true]);
    await act(() => {
      editCell(0, 1, "Ana María");
      editCell(0, 1, "Ana M.");
      editCell(2, 1, "");
    });
    expect([save().textContent, save().hasAttribute("disabled")]).toEqual(["Guardar (2)", false]);
    // A page that could not be read leaves no rows to save the edits to.
    answer = () => jsonReply(500, {});
    await act(() => changePage(2));
    expect([save().textContent, save().hasAttribute("disabled")]).toEqual(["Guardar (2)", true]);
    fireEvent.click(toolbar().getByRole("button", { name: "Cancelar" }));
    await settle();
    expect(toolbar().getByRole("button", { name: "Editar" })).toBeTruthy();
  });
});

describe("edit inputs", () => {
  it("reached with Tab, an input's text is selected, for typing to replace it; clicked, it is not", async () => {
    answer = () =>
      jsonReply(
        200,
        page(["id"], {
          rows: [
            [1, "Ana"],
            [2, "Luis"],
          ],
        }),
      );
    await act(() => openTable(tienda, "tienda", "clientes"));
    fireEvent.click(toolbar().getByRole("button", { name: "Editar" }));
    await settle();
    const [first, second] = [...document.querySelectorAll<HTMLTextAreaElement>(".cell-input")];
    const selected = (input: HTMLTextAreaElement) => input.value.slice(input.selectionStart, input.selectionEnd);
    first.setSelectionRange(0, 0);
    first.focus();
    await settle();
    expect(selected(first)).toBe("Ana");
    second.setSelectionRange(1, 1);
    fireEvent.pointerDown(second);
    second.focus();
    await settle();
    expect(selected(second)).toBe("");
  });

  it("a long value shows its start, read only, until its input is focused; the save sends the whole value typed into", async () => {
    const long = `${"x".repeat(5000)}fin`;
    answer = () =>
      jsonReply(
        200,
        page(["id"], {
          rows: [
            [1, long],
            [2, "Luis"],
          ],
        }),
      );
    await act(() => openTable(tienda, "tienda", "clientes"));
    fireEvent.click(toolbar().getByRole("button", { name: "Editar" }));
    await settle();
    const [input, short] = [...document.querySelectorAll<HTMLTextAreaElement>(".cell-input")];
    expect([input.value.length, input.readOnly, short.value, short.readOnly]).toEqual([1000, true, "Luis", false]);

    await act(() => void fireEvent.focus(input));
    expect([input.value, input.readOnly]).toEqual([long, false]);
    await act(() => void fireEvent.input(input, { target: { value: `${long}!` } }));
    await act(() => void fireEvent.blur(input));
    expect(input.value).toBe(`${long}!`);

    answer = () => jsonReply(200, {});
    fireEvent.click(toolbar().getByRole("button", { name: "Guardar (1)" }));
    await settle();
    expect(JSON.parse(requests.find((r) => r.method === "PUT")!.body!)).toEqual({
      keys: { id: 1 },
      changes: { name: `${long}!` },
    });
  });
});

describe("the pagination bar", () => {
  it("shows the total, the page of pages, the size and the duration", () => {
    expect(bar().getByText(`${formatCount(1150)} registros`)).toBeTruthy();
    expect((bar().getByLabelText("Página") as HTMLInputElement).value).toBe("1");
    expect(bar().getByText("de 12")).toBeTruthy();
    expect((bar().getByRole("combobox") as HTMLSelectElement).value).toBe("100");
    expect(bar().getByText("7 ms")).toBeTruthy();
    expect(bar().getByTitle("Primera página").hasAttribute("disabled")).toBe(true);
    expect(bar().getByTitle("Página anterior").hasAttribute("disabled")).toBe(true);
    expect(bar().getByTitle("Última página").hasAttribute("disabled")).toBe(false);
  });

  it.each([
    ["the next page", () => fireEvent.click(bar().getByTitle("Página siguiente")), "?page=2&pageSize=100"],
    ["the last page", () => fireEvent.click(bar().getByTitle("Última página")), "?page=12&pageSize=100"],
    [
      "a typed page, kept within the table",
      () => fireEvent.change(bar().getByLabelText("Página"), { target: { value: "99" } }),
      "?page=12&pageSize=100",
    ],
    [
      "another size, from page 1",
      () => fireEvent.change(bar().getByRole("combobox"), { target: { value: "25" } }),
      "?page=1&pageSize=25",
    ],
  ])("%s", async (_, act_, query) => {
    act_();
    await settle();
    expect(lastQuery()).toBe(query);
  });
});

describe("table tabs and the add-record dialog", () => {
  it("a tab shows the table and its database while active, is titled with both, and closes without being shown first", async () => {
    answer = () => jsonReply(200, page());
    await act(() => openTable(tienda, "tienda", "pedidos"));
    const tabs = Array.from(document.querySelectorAll<HTMLElement>(".table-tab"));
    expect(tabs.map((tab) => [tab.className, tab.querySelector(".tab-label")!.textContent, tab.title])).toEqual([
      ["tab table-tab", "clientes", "tienda.clientes"],
      ["tab table-tab active", "pedidos", "tienda.pedidos"],
    ]);
    fireEvent.click(within(tabs[0] as HTMLElement).getByRole("button", { name: "Cerrar clientes" }));
    await settle();
    expect(tableTabs.value.map((tab) => tab.table)).toEqual(["pedidos"]);
    expect(document.querySelector(".table-toolbar strong")!.textContent).toBe("tienda.pedidos");
  });

  it("sends only the fields typed, as typed; a refusal stays in the dialog with the values", async () => {
    fireEvent.click(toolbar().getByRole("button", { name: "Add Record" }));
    await settle();
    const dialog = within(screen.getByRole("dialog"));
    expect(dialog.getByRole("heading").textContent).toBe("Agregar registro");
    expect(dialog.getByText("Clave primaria; déjalo vacío si es autoincremental")).toBeTruthy();
    answer = () => jsonReply(400, { error: "valor inválido" });
    fireEvent.input(dialog.getByLabelText(/^name/), { target: { value: " Eva " } });
    fireEvent.click(dialog.getByRole("button", { name: "Add Record" }));
    await settle();
    expect(JSON.parse(requests.at(-1)!.body!)).toEqual({ values: { name: " Eva " } });
    expect(dialog.getByText("valor inválido").className).toBe("field-error");
    expect((dialog.getByLabelText(/^name/) as HTMLInputElement).value).toBe(" Eva ");

    answer = () => jsonReply(200, page());
    fireEvent.click(dialog.getByRole("button", { name: "Add Record" }));
    await settle();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(lastQuery()).toBe("?page=1&pageSize=100");
  });
});
