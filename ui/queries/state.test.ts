import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { fakeFetch, jsonReply, settle } from "../service/fakeFetch";
import type { ConnectionProfile, ResultSet, SavedQuery } from "../workspace/records";
import { connections, databasesByConnection } from "../connections/state";
import { currentResult } from "../results/state";
import { editMode, modifiedCells, tableRequest, tableTabs, type TableRequest } from "../tables/state";
import { tableKey } from "../workspace/keys";
import { activeDocumentKey, resetWorkspace, selectedConnectionId, showDocument, viewMode } from "../workspace/state";
import { writable } from "../workspace/testState";
import { newQueryFromToolbar, newQueryTab } from "./newQuery";
import {
  activateDatabaseInQueryTab,
  activeQueryTab,
  chooseTabDatabase,
  chooseTabProfile,
  closeQueryTab,
  openQueryTab,
  queryTabs,
  runStarted,
  runSucceeded,
  showQueryTab,
} from "./state";

const profile = (id: string, status: ConnectionProfile["status"] = "connected"): ConnectionProfile => ({
  id,
  name: id.toUpperCase(),
  kind: "postgres",
  host: "h",
  port: 5432,
  status,
});
const pg = profile("pg");
const my = profile("my");
const result = (n: number): ResultSet => ({
  columns: ["n"],
  columnTypes: { n: "int" },
  rows: [[n]],
  durationMs: 1,
  affectedRows: 0,
});
const titles = () => queryTabs.value.map((tab) => tab.title);
/** A table tab on screen at that page, its page arrived. */
function showTablePage({ connectionId, database, table, page, pageSize }: TableRequest) {
  const key = tableKey(connectionId, database, table);
  const place = { page, pageSize, sort: null };
  writable(tableTabs).value = [
    { key, connectionId, database, table, result: null, loading: false, place, blank: false },
  ];
  showDocument(key, "table");
}
const keyOf = (title: string) => queryTabs.value.find((tab) => tab.title === title)!.key;
const ran = (title: string, n: number) =>
  runSucceeded(
    runStarted(keyOf(title), "pg"),
    keyOf(title),
    result(n),
    {
      id: "h",
      sql: "",
      connectionId: "pg",
      connectionName: "PG",
      database: "",
      executedAt: "",
      durationMs: 1,
      rows: 1,
      affectedRows: 0,
      status: "success",
      message: "",
    },
    false,
  );

beforeEach(() => {
  localStorage.clear();
  resetWorkspace();
  writable(connections).value = [pg, my];
  writable(databasesByConnection).value = { pg: ["tienda", "crm"], my: [] };
});
afterEach(() => vi.unstubAllGlobals());

describe("openQueryTab", () => {
  test("numbers new tabs after those open, the start tab included; titles may repeat", () => {
    newQueryTab();
    newQueryTab();
    expect(titles()).toEqual(["consulta.sql", "consulta 2.sql", "consulta 3.sql"]);
    closeQueryTab(keyOf("consulta.sql"));
    newQueryTab();
    expect(titles()).toEqual(["consulta 2.sql", "consulta 3.sql", "consulta 3.sql"]);
  });

  test.each([
    ["no arguments", [], { connectionId: null, database: null, sql: "SELECT *\nLIMIT 100;" }],
    ["empty SQL and database", [pg, "", ""], { connectionId: "pg", database: null, sql: "SELECT *\nLIMIT 100;" }],
    ["profile, database and SQL", [pg, "crm", "SELECT 1"], { connectionId: "pg", database: "crm", sql: "SELECT 1" }],
  ] as const)("with %s", (_case, args, expected) => {
    openQueryTab(...(args as unknown as Parameters<typeof openQueryTab>));
    expect(activeQueryTab.value).toMatchObject({ ...expected, title: "consulta 2.sql", result: null });
    expect(activeQueryTab.value!.key).toMatch(/^query-[0-9a-f-]{36}$/);
    expect("savedQueryId" in activeQueryTab.value!).toBe(false);
  });

  test("a saved query gives its name and link", () => {
    const saved: SavedQuery = {
      id: "s1",
      name: "Ventas del mes",
      connectionId: "pg",
      database: "crm",
      sql: "SELECT 2",
    };
    openQueryTab(pg, "crm", saved.sql, saved);
    expect(activeQueryTab.value).toMatchObject({ title: "Ventas del mes.sql", savedQueryId: "s1", sql: "SELECT 2" });
  });

  test("shows the new tab with no result, leaving edits and the pane as they are", () => {
    ran("consulta.sql", 1);
    showTablePage({ connectionId: "pg", database: "crm", table: "t", page: 1, pageSize: 100 });
    writable(editMode).value = true;
    openQueryTab(my, null);
    expect([viewMode.value, currentResult.value, tableRequest.value, selectedConnectionId.value]).toEqual([
      "query",
      null,
      null,
      "my",
    ]);
    expect(activeDocumentKey.value).toBe(activeQueryTab.value!.key);
    expect(editMode.value).toBe(true);
    openQueryTab();
    expect(selectedConnectionId.value).toBe("my");
  });
});

describe("newQueryFromToolbar and the + entry", () => {
  const table = { connectionId: "my", database: "ventas", table: "t", page: 1, pageSize: 100 };
  test.each([
    [
      "a table page was shown (even of another profile)",
      "pg",
      { connectionId: "pg", database: "crm" },
      table,
      { connectionId: "pg", database: "ventas" },
    ],
    [
      "the shown tab is on the selected profile",
      "pg",
      { connectionId: "pg", database: "crm" },
      null,
      { connectionId: "pg", database: "crm" },
    ],
    [
      "the shown tab is on another profile",
      "pg",
      { connectionId: "my", database: "x" },
      null,
      { connectionId: "pg", database: "tienda" },
    ],
    [
      "nothing selected: the shown tab's profile and database",
      null,
      { connectionId: "pg", database: "crm" },
      null,
      { connectionId: "pg", database: "crm" },
    ],
    [
      "a profile without known databases",
      "my",
      { connectionId: null, database: null },
      null,
      { connectionId: "my", database: null },
    ],
    ["nothing at all", null, { connectionId: null, database: null }, null, { connectionId: null, database: null }],
  ] as const)("when %s", (_case, selected, shown, request, expected) => {
    if (shown.connectionId)
      openQueryTab(
        connections.value.find((each: ConnectionProfile) => each.id === shown.connectionId),
        shown.database,
      );
    if (request) showTablePage(request);
    writable(selectedConnectionId).value = selected;
    newQueryFromToolbar();
    expect(activeQueryTab.value).toMatchObject(expected);
  });

  test("+ takes the selected profile and its first database, or nothing", () => {
    writable(selectedConnectionId).value = "pg";
    newQueryTab();
    expect(activeQueryTab.value).toMatchObject({ connectionId: "pg", database: "tienda" });
    writable(selectedConnectionId).value = null;
    newQueryTab();
    expect(activeQueryTab.value).toMatchObject({ connectionId: null, database: null });
  });
});

describe("showQueryTab and closeQueryTab", () => {
  beforeEach(() => {
    openQueryTab(pg, "crm"); // consulta 2.sql
    openQueryTab(my); // consulta 3.sql
    ran("consulta 2.sql", 2);
  });

  test("showing a tab shows its own result, selects its profile and leaves edit mode", () => {
    writable(editMode).value = true;
    writable(modifiedCells).value = { "0:0": "x" };
    showTablePage({ connectionId: "pg", database: "crm", table: "t", page: 1, pageSize: 100 });
    showQueryTab(keyOf("consulta 2.sql"));
    expect(currentResult.value?.rows).toEqual([[2]]);
    expect([selectedConnectionId.value, tableRequest.value, editMode.value, modifiedCells.value]).toEqual([
      "pg",
      null,
      false,
      {},
    ]);
    showQueryTab(keyOf("consulta.sql"));
    expect(currentResult.value).toBeNull();
    expect(selectedConnectionId.value).toBe("pg");
  });

  test("without an argument: the shown tab, else the first, else a new one", () => {
    showDocument("pg:crm:t", "table");
    showQueryTab();
    expect(activeQueryTab.value?.title).toBe("consulta.sql");
    for (const title of titles()) closeQueryTab(keyOf(title));
    showQueryTab();
    expect(titles()).toEqual(["consulta 1.sql"]);
  });

  test("closing the shown tab shows the last one of the strip with its result", () => {
    showQueryTab(keyOf("consulta.sql"));
    closeQueryTab(keyOf("consulta.sql"));
    expect(activeQueryTab.value?.title).toBe("consulta 3.sql");
    closeQueryTab(keyOf("consulta 3.sql"));
    expect(activeQueryTab.value?.title).toBe("consulta 2.sql");
    expect(currentResult.value?.rows).toEqual([[2]]);
  });

  test("closing a tab that is not shown changes nothing else", () => {
    const shown = activeDocumentKey.value;
    closeQueryTab(keyOf("consulta 2.sql"));
    expect([activeDocumentKey.value, titles()]).toEqual([shown, ["consulta.sql", "consulta 3.sql"]]);
  });

  test("closing the last tab while shown leaves no document", () => {
    for (const title of titles()) {
      showQueryTab(keyOf(title));
      closeQueryTab(keyOf(title));
    }
    expect([activeDocumentKey.value, viewMode.value, currentResult.value, activeQueryTab.value]).toEqual([
      "",
      "query",
      null,
      null,
    ]);
  });
});

describe("the context bar's selects and the tree", () => {
  test("choosing a profile takes its first database and selects it; a disconnected one is connected", async () => {
    const { requests } = fakeFetch(jsonReply(200, { databases: ["a", "b"] }));
    writable(connections).value = [pg, profile("off", "disconnected")];
    chooseTabProfile("pg");
    expect(activeQueryTab.value).toMatchObject({ connectionId: "pg", database: "tienda" });
    expect(requests).toHaveLength(0);

    chooseTabProfile("off");
    expect(activeQueryTab.value).toMatchObject({ connectionId: "off", database: null });
    expect(selectedConnectionId.value).toBe("off");
    await settle();
    expect(requests.map((request) => request.url)).toEqual(["http://127.0.0.1:8791/api/connect"]);
    // The databases listed by the connect do not fill the tab in afterwards.
    expect(databasesByConnection.value.off).toEqual(["a", "b"]);
    expect(activeQueryTab.value?.database).toBeNull();
  });

  test("the empty choices clear profile and database without changing the selection", () => {
    chooseTabProfile("pg");
    chooseTabDatabase("crm");
    expect(activeQueryTab.value?.database).toBe("crm");
    chooseTabDatabase("");
    expect(activeQueryTab.value?.database).toBeNull();
    chooseTabProfile("");
    expect(activeQueryTab.value).toMatchObject({ connectionId: null, database: null });
    expect(selectedConnectionId.value).toBe("pg");
  });

  test("a database activated in the tree goes to the shown tab only when it is on that profile", () => {
    chooseTabProfile("pg");
    activateDatabaseInQueryTab("my", "x");
    expect(activeQueryTab.value?.database).toBe("tienda");
    activateDatabaseInQueryTab("pg", "crm");
    expect(activeQueryTab.value?.database).toBe("crm");
    showDocument("pg:crm:t", "table");
    activateDatabaseInQueryTab("pg", "tienda");
    expect(queryTabs.value[0].database).toBe("crm");
  });
});
