import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { writable } from "../workspace/testState";
import { fakeFetch, jsonReply, settle, type RecordedRequest } from "../service/fakeFetch";
import type { ConnectionProfile, Row } from "../workspace/records";
import { connections } from "../connections/state";
import { objectsTarget } from "../overview/state";
import { currentResult, pageFilter, selectedRecordIndex, setPageFilter } from "../results/state";
import { tablesByDatabase } from "../schema/state";
import { expandedTableSections } from "../tree/state";
import { activeTableLabel, addRecord, addRecordOpen, openAddRecord, changePage, closeTableTab, deleteRecord, documentLoading, editCell, editTableData, editMode, enterEditMode, modifiedCells, NO_PRIMARY_KEY, openTable, refresh, refreshing, saveEdits, savingEdits, showTableTab, tableRequest, tableSort, tableTabs, toggleSort } from "./state";
import { activeDocumentKey, errorToast, resetWorkspace, selectedConnectionId, successToast, viewMode } from "../workspace/state";

const tienda: ConnectionProfile = { id: "pg", name: "Tienda", kind: "postgres", host: "h", port: 5432, status: "connected" };

/** A rows reply of `total` rows, the page's rows numbered from its first. */
function rowsReply(url: URL, total = 1150, primaryKeys = ["id"]) {
  const page = Number(url.searchParams.get("page"));
  const pageSize = Number(url.searchParams.get("pageSize"));
  const first = (page - 1) * pageSize;
  const rows: Row[] = Array.from({ length: Math.max(0, Math.min(pageSize, total - first)) }, (_, i) => [
    first + i + 1,
    `cliente ${first + i + 1}`,
  ]);
  return {
    columns: [
      { name: "id", type: "integer" },
      { name: "name", type: "text" },
    ],
    rows,
    primaryKeys,
    durationMs: 4,
    page,
    pageSize,
    total,
    totalPages: Math.max(1, Math.ceil(total / pageSize)),
  };
}

let requests: RecordedRequest[];
let answer: (request: RecordedRequest, url: URL) => Response | Promise<Response>;

/** Method and path with its query, for comparing requests. */
const sent = () => requests.map((r) => `${r.method} ${decodeURIComponent(new URL(r.url).pathname + new URL(r.url).search)}`);
const bodies = () => requests.filter((r) => r.body !== undefined).map((r) => JSON.parse(r.body!));

beforeEach(() => {
  localStorage.clear();
  resetWorkspace();
  writable(connections).value = [tienda];
  answer = (_, url) => jsonReply(200, rowsReply(url));
  requests = fakeFetch((request) => answer(request, new URL(request.url))).requests;
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe("openTable", () => {
  it("shows the table's tab at once, loading, then its page", async () => {
    setPageFilter("ana");
    const opening = openTable(tienda, "tienda", "public.clientes");
    expect(activeDocumentKey.value).toBe("pg:tienda:public.clientes");
    expect(viewMode.value).toBe("table");
    expect(tableTabs.value).toEqual([
      { key: "pg:tienda:public.clientes", connectionId: "pg", database: "tienda", table: "public.clientes", result: null, loading: true },
    ]);
    expect([activeTableLabel.value, documentLoading.value, currentResult.value]).toEqual(["tienda.public.clientes", true, null]);
    expect(tableRequest.value).toEqual({ connectionId: "pg", database: "tienda", table: "public.clientes", page: 1, pageSize: 100 });
    await opening;
    expect(sent()).toEqual(["GET /api/connections/pg/databases/tienda/tables/public.clientes/rows?page=1&pageSize=100"]);
    expect(currentResult.value).toMatchObject({
      columns: ["id", "name"],
      columnTypes: { id: "integer", name: "text" },
      primaryKeys: ["id"],
      durationMs: 4,
      pagination: { page: 1, pageSize: 100, total: 1150, totalPages: 12 },
    });
    expect(currentResult.value!.rows).toHaveLength(100);
    expect(tableTabs.value[0]).toMatchObject({ loading: false, result: currentResult.value });
    expect([documentLoading.value, selectedConnectionId.value, pageFilter.value]).toEqual([false, "pg", "ana"]);
  });

  it("percent-encodes the path and sends the sort after the page", async () => {
    await openTable(tienda, "tienda", "a/b c", 2, 25, { column: "año", direction: "desc" });
    expect(requests[0].url).toBe(
      "http://127.0.0.1:8791/api/connections/pg/databases/tienda/tables/a%2Fb%20c/rows?page=2&pageSize=25&sort=a%C3%B1o&direction=desc",
    );
  });

  it("opening it again reuses its tab and reads page 1 of 100 unsorted", async () => {
    await openTable(tienda, "tienda", "clientes", 5, 250, { column: "name", direction: "asc" });
    await openTable(tienda, "tienda", "clientes");
    expect(tableTabs.value).toHaveLength(1);
    expect(sent()[1]).toBe("GET /api/connections/pg/databases/tienda/tables/clientes/rows?page=1&pageSize=100");
    expect(tableSort.value).toBeNull();
  });

  it("a page arriving after another document was shown fills its tab only", async () => {
    let release!: () => void;
    answer = async (_, url) => {
      if (url.pathname.endsWith("/lento/rows")) await new Promise<void>((resolve) => (release = resolve));
      return jsonReply(200, rowsReply(url));
    };
    const slow = openTable(tienda, "tienda", "lento");
    await openTable(tienda, "tienda", "rapido");
    const shown = currentResult.value;
    release();
    await slow;
    expect(currentResult.value).toBe(shown);
    expect(activeDocumentKey.value).toBe("pg:tienda:rapido");
    expect(tableTabs.value.map((t) => [t.table, t.result !== null, t.loading])).toEqual([
      ["lento", true, false],
      ["rapido", true, false],
    ]);
    // Showing it again shows the page that arrived meanwhile.
    showTableTab(tableTabs.value[0]);
    expect(currentResult.value).toBe(tableTabs.value[0].result);
  });

  it.each([
    ["the reply's text", jsonReply(500, { error: "relation does not exist" }), "relation does not exist"],
    ["the fallback", jsonReply(404, {}), "No se pudo abrir la tabla."],
    ["the platform's description", new TypeError("Failed to fetch"), "Failed to fetch"],
  ])("a failure shows %s and keeps the tab with its last page", async (_, failure, text) => {
    await openTable(tienda, "tienda", "clientes");
    const last = tableTabs.value[0].result;
    answer = () => (failure instanceof Error ? Promise.reject(failure) : failure);
    await openTable(tienda, "tienda", "clientes", 2);
    expect(errorToast.value).toBe(text);
    expect(tableTabs.value[0]).toMatchObject({ result: last, loading: false });
    expect([currentResult.value, documentLoading.value]).toEqual([null, false]);
  });
});

describe("replies out of order", () => {
  /** Holds each rows reply until the test lets it go: `release(i)` answers the i-th request held. */
  function holdReplies(failing: number[] = []) {
    const held: Array<() => void> = [];
    answer = async (_, url) => {
      const index = held.length;
      await new Promise<void>((resolve) => held.push(resolve));
      return failing.includes(index) ? jsonReply(500, { error: "se cortó" }) : jsonReply(200, rowsReply(url));
    };
    return async (index: number) => {
      held[index]();
      await settle();
    };
  }
  const shownPage = () => currentResult.value?.pagination?.page ?? null;

  it.each([
    ["a page", () => openTable(tienda, "tienda", "clientes", 2), () => openTable(tienda, "tienda", "clientes", 3)],
    [
      "a sort",
      () => openTable(tienda, "tienda", "clientes", 1, 100, { column: "name", direction: "asc" }),
      () => openTable(tienda, "tienda", "clientes", 3, 100, { column: "name", direction: "desc" }),
    ],
  ])("%s asked for before the last one never replaces it, whichever answers first", async (_, older, newer) => {
    const release = holdReplies();
    void older();
    void newer();
    await release(0);
    expect([shownPage(), documentLoading.value, tableTabs.value[0].loading, tableTabs.value[0].result]).toEqual([null, true, true, null]);
    await release(1);
    expect([shownPage(), documentLoading.value, tableTabs.value[0].loading]).toEqual([3, false, false]);
    expect(tableTabs.value[0].result?.pagination?.page).toBe(3);

    // The other order: the older reply comes last and is dropped, its failure unreported.
    const again = holdReplies([0]);
    void older();
    void newer();
    await again(1);
    await again(0);
    expect([shownPage(), tableTabs.value[0].result?.pagination?.page, tableRequest.value?.page, errorToast.value]).toEqual([3, 3, 3, ""]);
  });

  it("a page arriving after its tab was shown again brings its place and sort, and clears a row selected on the page before", async () => {
    const release = holdReplies();
    void openTable(tienda, "tienda", "clientes");
    await release(0);
    const sort = { column: "name", direction: "desc" } as const;
    void openTable(tienda, "tienda", "clientes", 3, 100, sort);
    void openTable(tienda, "tienda", "pedidos");
    await release(2);
    showTableTab(tableTabs.value[0]);
    expect([tableRequest.value?.page, tableSort.value]).toEqual([1, null]);
    writable(selectedRecordIndex).value = 4;
    await release(1);
    expect([shownPage(), tableRequest.value?.page, tableSort.value, selectedRecordIndex.value]).toEqual([3, 3, sort, null]);
  });

  it("another table's page arriving first leaves the shown one loading", async () => {
    const release = holdReplies();
    void openTable(tienda, "tienda", "lento");
    void openTable(tienda, "tienda", "rapido");
    await release(0);
    expect([documentLoading.value, tableTabs.value[1].loading]).toEqual([true, true]);
    await release(1);
    expect([documentLoading.value, tableTabs.value[1].loading, shownPage()]).toEqual([false, false, 1]);
  });
});

describe("paging and sorting", () => {
  beforeEach(async () => {
    await openTable(tienda, "tienda", "clientes", 3);
    requests.length = 0;
  });

  it.each([
    ["a page within range", () => changePage(5), "page=5&pageSize=100"],
    ["past the last page", () => changePage(99), "page=12&pageSize=100"],
    ["an empty page field", () => changePage(Number("")), "page=1&pageSize=100"],
    ["another page size from page 1", () => changePage(1, 25), "page=1&pageSize=25"],
    ["another page size counts pages from the total", () => changePage(99, 25), "page=46&pageSize=25"],
  ])("changePage: %s", async (_, change, query) => {
    await change();
    expect(sent()).toEqual([`GET /api/connections/pg/databases/tienda/tables/clientes/rows?${query}`]);
  });

  it("toggleSort cycles asc, desc, none from page 1 with the page size kept; another column starts at asc", async () => {
    await changePage(4, 50);
    const sorts: Array<string | null> = [];
    for (const column of ["name", "name", "name", "name", "id"]) {
      await toggleSort(column);
      sorts.push(new URL(requests.at(-1)!.url).search);
    }
    expect(sorts).toEqual([
      "?page=1&pageSize=50&sort=name&direction=asc",
      "?page=1&pageSize=50&sort=name&direction=desc",
      "?page=1&pageSize=50",
      "?page=1&pageSize=50&sort=name&direction=asc",
      "?page=1&pageSize=50&sort=id&direction=asc",
    ]);
    // Paging keeps the sort.
    await changePage(2);
    expect(new URL(requests.at(-1)!.url).search).toBe("?page=2&pageSize=50&sort=id&direction=asc");
  });

  it("does nothing once the table's profile is deleted", async () => {
    writable(connections).value = [];
    await changePage(2);
    await toggleSort("id");
    expect(requests).toEqual([]);
  });
});

describe("table tabs", () => {
  it("showing a tab restores its page and sort without a request, and empties the page filter", async () => {
    await openTable(tienda, "tienda", "clientes", 2, 50, { column: "name", direction: "desc" });
    await openTable(tienda, "tienda", "pedidos");
    setPageFilter("x");
    writable(editMode).value = true;
    writable(selectedRecordIndex).value = 3;
    const count = requests.length;
    showTableTab(tableTabs.value[0]);
    expect(requests).toHaveLength(count);
    expect(tableRequest.value).toEqual({ connectionId: "pg", database: "tienda", table: "clientes", page: 2, pageSize: 50 });
    expect(tableSort.value).toEqual({ column: "name", direction: "desc" });
    expect([pageFilter.value, editMode.value, selectedRecordIndex.value, activeTableLabel.value]).toEqual([
      "",
      false,
      null,
      "tienda.clientes",
    ]);
  });

  it("closing the shown tab shows the last one left, then the overview, then a query tab", async () => {
    await openTable(tienda, "tienda", "a");
    await openTable(tienda, "tienda", "b");
    await openTable(tienda, "tienda", "c");
    showTableTab(tableTabs.value[1]);
    closeTableTab("pg:tienda:b");
    expect(activeDocumentKey.value).toBe("pg:tienda:c");
    closeTableTab("pg:tienda:a"); // not shown: nothing else changes
    expect(activeDocumentKey.value).toBe("pg:tienda:c");
    writable(objectsTarget).value = { profile: tienda, database: "tienda" };
    closeTableTab("pg:tienda:c");
    expect([activeDocumentKey.value, viewMode.value, tableRequest.value]).toEqual(["objects:pg:tienda", "tables", null]);

    resetWorkspace();
    writable(connections).value = [tienda];
    await openTable(tienda, "tienda", "a");
    closeTableTab("pg:tienda:a");
    expect([activeDocumentKey.value, viewMode.value]).toEqual(["query-1", "query"]);
  });
});

describe("refresh", () => {
  it("reloads the table last opened at its page, size and sort, once while it runs", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout"] });
    await openTable(tienda, "tienda", "clientes", 3, 25, { column: "id", direction: "desc" });
    requests.length = 0;
    const first = refresh();
    void refresh();
    await first;
    expect(sent()).toEqual([
      "GET /api/connections/pg/databases/tienda/tables/clientes/rows?page=3&pageSize=25&sort=id&direction=desc",
    ]);
    expect(refreshing.value).toBe(true);
    vi.advanceTimersByTime(350);
    expect(refreshing.value).toBe(false);
  });

  it("leaves a table of a profile that is not connected alone", async () => {
    await openTable(tienda, "tienda", "clientes");
    writable(connections).value = [{ ...tienda, status: "disconnected" }];
    requests.length = 0;
    await refresh();
    expect([requests.length, errorToast.value]).toEqual([0, ""]);
  });

  it("without a table, reconnects the selected profile and drops its table lists; its open Tables sections read theirs again", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout"] });
    writable(selectedConnectionId).value = "pg";
    writable(tablesByDatabase).value = { "pg:tienda": ["a"], "pg:otra": [], "my:tienda": ["b"] };
    writable(expandedTableSections).value = ["pg:tienda", "my:tienda"];
    answer = (_, url) => jsonReply(200, url.pathname.endsWith("/tables") ? { tables: [{ name: "a" }, { name: "nueva" }] } : { databases: ["tienda"] });
    await refresh();
    expect(sent()).toEqual(["POST /api/connect", "GET /api/connections/pg/databases/tienda/tables"]);
    await vi.waitFor(() => expect(tablesByDatabase.value).toEqual({ "my:tienda": ["b"], "pg:tienda": ["a", "nueva"] }));

    answer = () => jsonReply(401, {});
    vi.advanceTimersByTime(350);
    await refresh();
    expect(errorToast.value).toBe("No se pudo conectar.");
  });
});

describe("record editing", () => {
  beforeEach(async () => {
    answer = (request, url) => {
      if (request.method === "GET") return jsonReply(200, rowsReply(url, 3, ["id"]));
      return jsonReply(200, {});
    };
    await openTable(tienda, "tienda", "clientes");
    requests.length = 0;
  });

  it("a page without primary keys refuses edit mode", async () => {
    answer = (_, url) => jsonReply(200, rowsReply(url, 3, []));
    await openTable(tienda, "tienda", "log");
    enterEditMode();
    expect([editMode.value, errorToast.value]).toEqual([false, NO_PRIMARY_KEY]);
  });

  it("saves one update per row, in the order rows were first edited, then reloads", async () => {
    enterEditMode();
    editCell(2, 1, "Eva");
    editCell(0, 1, "Ana");
    editCell(2, 1, "Eva María");
    await saveEdits();
    expect(sent()).toEqual([
      "PUT /api/connections/pg/databases/tienda/tables/clientes/rows",
      "PUT /api/connections/pg/databases/tienda/tables/clientes/rows",
      "GET /api/connections/pg/databases/tienda/tables/clientes/rows?page=1&pageSize=100",
    ]);
    expect(bodies()).toEqual([
      { keys: { id: 3 }, changes: { name: "Eva María" } },
      { keys: { id: 1 }, changes: { name: "Ana" } },
    ]);
    expect([editMode.value, modifiedCells.value, savingEdits.value]).toEqual([false, {}, false]);
  });

  it("a refused row stops the save and leaves every edit on screen, never a success", async () => {
    answer = (request) =>
      request.method === "PUT" && JSON.parse(request.body!).keys.id === 2
        ? jsonReply(409, { error: "La fila ya no existe o no es única: no se guardó." })
        : jsonReply(200, {});
    enterEditMode();
    editCell(0, 1, "uno");
    editCell(1, 1, "dos");
    editCell(2, 1, "tres");
    const edits = modifiedCells.value;
    await saveEdits();
    expect(sent()).toEqual([
      "PUT /api/connections/pg/databases/tienda/tables/clientes/rows",
      "PUT /api/connections/pg/databases/tienda/tables/clientes/rows",
    ]);
    expect(errorToast.value).toBe("La fila ya no existe o no es única: no se guardó.");
    expect([editMode.value, modifiedCells.value, savingEdits.value, successToast.value]).toEqual([true, edits, false, ""]);
  });

  it("paging discards unsaved edits when the new page arrives; edit mode stays", async () => {
    enterEditMode();
    editCell(0, 1, "x");
    await changePage(1);
    expect([editMode.value, modifiedCells.value]).toEqual([true, {}]);
  });

  it.each([
    ["a save", () => (enterEditMode(), editCell(0, 1, "Ana"), saveEdits())],
    ["an added record", () => (openAddRecord(), addRecord({ name: "Nuevo" }))],
    ["a delete", () => (writable(selectedRecordIndex).value = 0, vi.stubGlobal("confirm", () => true), deleteRecord())],
  ])("%s answered after the user moved on brings nothing back", async (_, write) => {
    let answerWrite!: () => void;
    answer = async (request, url) => {
      if (request.method !== "GET") await new Promise<void>((resolve) => (answerWrite = resolve));
      return jsonReply(200, rowsReply(url, 300, ["id"]));
    };
    await openTable(tienda, "tienda", "clientes");
    const writing = write();
    // Another page of the table, then another table with a row selected.
    await changePage(2);
    await openTable(tienda, "tienda", "pedidos");
    writable(selectedRecordIndex).value = 1;
    requests.length = 0;
    answerWrite();
    await writing;
    expect(sent()).toEqual([]);
    expect([activeDocumentKey.value, selectedRecordIndex.value]).toEqual(["pg:tienda:pedidos", 1]);
    // The write is done: its dialog does not stay open to add the record again.
    expect(addRecordOpen.value).toBeNull();
  });

  it("\"Editar datos\" answered after another table was opened leaves that table out of edit mode", async () => {
    let answerFirst!: () => void;
    answer = async (_, url) => {
      if (url.pathname.includes("/inventario/")) await new Promise<void>((resolve) => (answerFirst = resolve));
      return jsonReply(200, rowsReply(url, 3, ["id"]));
    };
    const editing = editTableData(tienda, "tienda", "inventario");
    await openTable(tienda, "tienda", "pedidos");
    answerFirst();
    await editing;
    expect([activeDocumentKey.value, editMode.value]).toEqual(["pg:tienda:pedidos", false]);
  });

  it("a save answered after a page change leaves the new page and its edits alone", async () => {
    let answerWrite!: () => void;
    answer = async (request, url) => {
      if (request.method === "PUT") await new Promise<void>((resolve) => (answerWrite = resolve));
      return jsonReply(200, rowsReply(url, 300, ["id"]));
    };
    await openTable(tienda, "tienda", "clientes");
    enterEditMode();
    editCell(0, 1, "Ana");
    const saving = saveEdits();
    await changePage(2);
    editCell(1, 1, "Bea");
    requests.length = 0;
    answerWrite();
    await saving;
    expect(sent()).toEqual([]);
    expect([tableRequest.value?.page, editMode.value, modifiedCells.value]).toEqual([2, true, { "1:1": "Bea" }]);
  });

  it("adds a record, then reloads; a refusal is the dialog's text", async () => {
    await addRecord({ name: "Nuevo" });
    expect(sent().slice(0, 2)).toEqual([
      "POST /api/connections/pg/databases/tienda/tables/clientes/rows",
      "GET /api/connections/pg/databases/tienda/tables/clientes/rows?page=1&pageSize=100",
    ]);
    expect(bodies()).toEqual([{ values: { name: "Nuevo" } }]);
    expect(successToast.value).toBe("Registro agregado");

    answer = () => jsonReply(400, {});
    await expect(addRecord({})).rejects.toThrow("No se pudo agregar el registro.");
  });

  it("deletes the selected row by its key after the prompt; declining sends nothing", async () => {
    writable(selectedRecordIndex).value = 1;
    const confirm = vi.fn(() => false);
    vi.stubGlobal("confirm", confirm);
    await deleteRecord();
    expect(confirm).toHaveBeenCalledWith(
      '¿Eliminar el registro seleccionado de clientes?\n\nClave: {"id":2}\n\nEsta acción no se puede deshacer.',
    );
    expect([requests.length, selectedRecordIndex.value]).toEqual([0, 1]);

    confirm.mockReturnValue(true);
    await deleteRecord();
    expect(sent()[0]).toBe("DELETE /api/connections/pg/databases/tienda/tables/clientes/rows");
    expect(bodies()).toEqual([{ keys: { id: 2 } }]);
    expect([selectedRecordIndex.value, successToast.value]).toEqual([null, "Registro eliminado"]);
    await settle();
  });

  it("a refused delete keeps the row selected and says why", async () => {
    writable(selectedRecordIndex).value = 0;
    vi.stubGlobal("confirm", () => true);
    answer = () => jsonReply(500, {});
    await deleteRecord();
    expect([selectedRecordIndex.value, errorToast.value]).toEqual([0, "No se pudo eliminar el registro."]);
  });
});
