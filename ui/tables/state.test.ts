import { beforeEach, describe, expect, it } from "vitest";
import { writable } from "../workspace/testState";
import { jsonReply, settle } from "../service/fakeFetch";
import { connections } from "../connections/state";
import { objectsTarget } from "../overview/state";
import { currentResult } from "../results/state";
import {
  activeTableLabel,
  changePage,
  closeTableTab,
  documentLoading,
  editMode,
  openTable,
  pageFilter,
  selectedRecordIndex,
  setPageFilter,
  showTableTab,
  tableRequest,
  tableSort,
  tableTabs,
  toggleSort,
} from "./state";
import { rowsReply, tableService, tienda } from "./testTables";
import { activeDocumentKey, errorToast, resetWorkspace, selectedConnectionId, viewMode } from "../workspace/state";

const service = tableService();
const sent = service.sent;

beforeEach(() => {
  writable(connections).value = [tienda];
});

describe("openTable", () => {
  it("shows the table's tab at once, loading, then its page", async () => {
    setPageFilter("ana");
    const opening = openTable(tienda, "tienda", "public.clientes");
    expect(activeDocumentKey.value).toBe("pg:tienda:public.clientes");
    expect(viewMode.value).toBe("table");
    expect(tableTabs.value).toEqual([
      {
        key: "pg:tienda:public.clientes",
        connectionId: "pg",
        database: "tienda",
        table: "public.clientes",
        result: null,
        loading: true,
        place: { page: 1, pageSize: 100, sort: null },
        blank: true,
      },
    ]);
    expect([activeTableLabel.value, documentLoading.value, currentResult.value]).toEqual([
      "tienda.public.clientes",
      true,
      null,
    ]);
    expect(tableRequest.value).toEqual({
      connectionId: "pg",
      database: "tienda",
      table: "public.clientes",
      page: 1,
      pageSize: 100,
    });
    await opening;
    expect(sent()).toEqual([
      "GET /api/connections/pg/databases/tienda/tables/public.clientes/rows?page=1&pageSize=100",
    ]);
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
    expect(service.requests[0].url).toBe(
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
    service.answer = async (_, url) => {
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
    service.answer = () => (failure instanceof Error ? Promise.reject(failure) : failure);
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
    service.answer = async (_, url) => {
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
    expect([shownPage(), documentLoading.value, tableTabs.value[0].loading, tableTabs.value[0].result]).toEqual([
      null,
      true,
      true,
      null,
    ]);
    await release(1);
    expect([shownPage(), documentLoading.value, tableTabs.value[0].loading]).toEqual([3, false, false]);
    expect(tableTabs.value[0].result?.pagination?.page).toBe(3);

    // The other order: the older reply comes last and is dropped, its failure unreported.
    const again = holdReplies([0]);
    void older();
    void newer();
    await again(1);
    await again(0);
    expect([
      shownPage(),
      tableTabs.value[0].result?.pagination?.page,
      tableRequest.value?.page,
      errorToast.value,
    ]).toEqual([3, 3, 3, ""]);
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
    expect([shownPage(), tableRequest.value?.page, tableSort.value, selectedRecordIndex.value]).toEqual([
      3,
      3,
      sort,
      null,
    ]);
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
    service.requests.length = 0;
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
      sorts.push(new URL(service.requests.at(-1)!.url).search);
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
    expect(new URL(service.requests.at(-1)!.url).search).toBe("?page=2&pageSize=50&sort=id&direction=asc");
  });

  it("does nothing once the table's profile is deleted", async () => {
    writable(connections).value = [];
    await changePage(2);
    await toggleSort("id");
    expect(service.requests).toEqual([]);
  });
});

describe("table tabs", () => {
  it("showing a tab restores its page and sort without a request, and empties the page filter", async () => {
    await openTable(tienda, "tienda", "clientes", 2, 50, { column: "name", direction: "desc" });
    await openTable(tienda, "tienda", "pedidos");
    setPageFilter("x");
    writable(editMode).value = true;
    writable(selectedRecordIndex).value = 3;
    const count = service.requests.length;
    showTableTab(tableTabs.value[0]);
    expect(service.requests).toHaveLength(count);
    expect(tableRequest.value).toEqual({
      connectionId: "pg",
      database: "tienda",
      table: "clientes",
      page: 2,
      pageSize: 50,
    });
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
    expect([activeDocumentKey.value, viewMode.value, tableRequest.value]).toEqual([
      "objects:pg:tienda",
      "tables",
      null,
    ]);

    resetWorkspace();
    writable(connections).value = [tienda];
    await openTable(tienda, "tienda", "a");
    closeTableTab("pg:tienda:a");
    expect([activeDocumentKey.value, viewMode.value]).toEqual(["query-1", "query"]);
  });
});
