import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { connections } from "../connections/state";
import { openTablesOverview, showTablesOverview } from "../overview/state";
import { tablesByDatabase } from "../schema/state";
import { jsonReply } from "../service/fakeFetch";
import { openTable } from "../tables/state";
import { rowsReply, tableService, tienda } from "../tables/testTables";
import { expandedTableSections } from "../tree/state";
import { activeDocumentKey, errorToast, selectedConnectionId } from "../workspace/state";
import { writable } from "../workspace/testState";
import { refresh, refreshing } from "./state";

const service = tableService();
const sent = service.sent;

beforeEach(() => {
  writable(connections).value = [tienda];
});
afterEach(() => {
  vi.useRealTimers();
});

describe("refresh", () => {
  it("reloads the table last opened at its page, size and sort, once while it runs", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout"] });
    await openTable(tienda, "tienda", "clientes", 3, 25, { column: "id", direction: "desc" });
    service.requests.length = 0;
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

  it("reloads the table an overview opened from the tree covers, shown again; after the Objects tab, the profile instead", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout"] });
    await openTable(tienda, "tienda", "clientes", 2);
    service.answer = (_, url) =>
      jsonReply(200, url.pathname.endsWith("/rows") ? rowsReply(url) : { tables: [], databases: ["tienda"] });
    await openTablesOverview(tienda, "tienda");
    service.requests.length = 0;
    await refresh();
    expect(sent()).toEqual(["GET /api/connections/pg/databases/tienda/tables/clientes/rows?page=2&pageSize=100"]);
    expect(activeDocumentKey.value).toBe("pg:tienda:clientes");

    showTablesOverview();
    vi.advanceTimersByTime(350);
    service.requests.length = 0;
    await refresh();
    expect(sent()[0]).toBe("POST /api/connect");
  });

  it("leaves a table of a profile that is not connected alone", async () => {
    await openTable(tienda, "tienda", "clientes");
    writable(connections).value = [{ ...tienda, status: "disconnected" }];
    service.requests.length = 0;
    await refresh();
    expect([service.requests.length, errorToast.value]).toEqual([0, ""]);
  });

  it("without a table, reconnects the selected profile and drops its table lists; its open Tables sections read theirs again", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout"] });
    writable(selectedConnectionId).value = "pg";
    writable(tablesByDatabase).value = { "pg:tienda": ["a"], "pg:otra": [], "my:tienda": ["b"] };
    writable(expandedTableSections).value = ["pg:tienda", "my:tienda"];
    service.answer = (_, url) =>
      jsonReply(
        200,
        url.pathname.endsWith("/tables") ? { tables: [{ name: "a" }, { name: "nueva" }] } : { databases: ["tienda"] },
      );
    await refresh();
    expect(sent()).toEqual(["POST /api/connect", "GET /api/connections/pg/databases/tienda/tables"]);
    await vi.waitFor(() => expect(tablesByDatabase.value).toEqual({ "my:tienda": ["b"], "pg:tienda": ["a", "nueva"] }));

    service.answer = () => jsonReply(401, {});
    vi.advanceTimersByTime(350);
    await refresh();
    expect(errorToast.value).toBe("No se pudo conectar.");
  });
});
