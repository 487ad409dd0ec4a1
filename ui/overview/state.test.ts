import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { connections } from "../connections/state";
import { fakeFetch, jsonReply, settle } from "../service/fakeFetch";
import { documentLoading, openTable, showTableTab, tableTabs } from "../tables/state";
import type { ConnectionProfile } from "../workspace/records";
import { errorToast, resetWorkspace } from "../workspace/state";
import { writable } from "../workspace/testState";
import { objectsTarget, openTablesOverview, showTablesOverview, tableSummaries } from "./state";
import { tablesByDatabase } from "../schema/state";

const tienda: ConnectionProfile = {
  id: "pg",
  name: "Tienda",
  kind: "postgres",
  host: "h",
  port: 5432,
  status: "connected",
};

const summariesOf = (database: string) => [
  {
    name: `${database}_t`,
    rows: 1,
    dataLength: null,
    engine: null,
    createdDate: null,
    modifiedDate: null,
    collation: null,
  },
];
const shownNames = () => tableSummaries.value.map((summary) => summary.name);

/** Each request waits for the test: `release(i)` answers the i-th one, a failure for those in `failing`. */
let release: (index: number) => Promise<void>;
let failing: number[];

beforeEach(() => {
  localStorage.clear();
  resetWorkspace();
  writable(connections).value = [tienda];
  failing = [];
  const held: Array<() => void> = [];
  fakeFetch(async (request) => {
    const index = held.length;
    await new Promise<void>((resolve) => held.push(resolve));
    if (failing.includes(index)) return jsonReply(500, { error: "se cortó" });
    const url = new URL(request.url);
    const database = url.pathname.split("/")[5];
    if (url.pathname.endsWith("/rows"))
      return jsonReply(200, {
        columns: [],
        rows: [],
        primaryKeys: [],
        durationMs: 1,
        page: 1,
        pageSize: 100,
        total: 0,
        totalPages: 1,
      });
    return jsonReply(200, { tables: summariesOf(database) });
  });
  release = async (index) => {
    held[index]();
    await settle();
  };
});
afterEach(() => vi.unstubAllGlobals());

describe("overviews answered out of order", () => {
  it("an earlier database's rows never show under the one opened last, nor reach the tree", async () => {
    void openTablesOverview(tienda, "ventas");
    void openTablesOverview(tienda, "compras");
    await release(1);
    await release(0);
    expect([objectsTarget.value?.database, shownNames(), documentLoading.value]).toEqual([
      "compras",
      ["compras_t"],
      false,
    ]);
    expect(tablesByDatabase.value).toEqual({ "pg:compras": ["compras_t"] });
  });

  it("while the last one loads, an earlier one's end neither ends the loading nor shows its rows", async () => {
    void openTablesOverview(tienda, "ventas");
    void openTablesOverview(tienda, "compras");
    await release(0);
    expect([shownNames(), documentLoading.value]).toEqual([[], true]);
    await release(1);
    expect([shownNames(), documentLoading.value]).toEqual([["compras_t"], false]);
  });

  it("a failure of the database opened last shows no rows of the one before; an earlier failure is not reported", async () => {
    failing = [1, 2];
    void openTablesOverview(tienda, "ventas");
    await release(0);
    void openTablesOverview(tienda, "compras");
    void openTablesOverview(tienda, "almacen");
    await release(1);
    expect([shownNames(), errorToast.value]).toEqual([[], ""]);
    await release(2);
    expect([objectsTarget.value?.database, shownNames(), errorToast.value]).toEqual(["almacen", [], "se cortó"]);
  });

  it("the loading mark is the shown document's: a table loading behind the overview, or the overview behind a table", async () => {
    void openTablesOverview(tienda, "ventas");
    await release(0);
    void openTable(tienda, "ventas", "clientes");
    showTablesOverview();
    expect([shownNames(), documentLoading.value]).toEqual([["ventas_t"], false]);
    showTableTab(tableTabs.value[0]);
    expect(documentLoading.value).toBe(true);
    await release(1);

    void openTablesOverview(tienda, "ventas");
    showTableTab(tableTabs.value[0]);
    expect(documentLoading.value).toBe(false);
    showTablesOverview();
    expect(documentLoading.value).toBe(true);
    await release(2);
    expect(documentLoading.value).toBe(false);
  });

  it("a table opened while the overview loads stays loading until its own page arrives", async () => {
    void openTablesOverview(tienda, "ventas");
    void openTable(tienda, "ventas", "clientes");
    await release(0);
    expect([documentLoading.value, tableTabs.value[0].loading]).toEqual([true, true]);
    await release(1);
    expect(documentLoading.value).toBe(false);
  });
});
