import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { forgetTableNames, loadingColumnLists, loadingTableLists, tablesByDatabase } from "../schema/state";
import { fakeFetch, jsonReply, settle, type RecordedRequest } from "../service/fakeFetch";
import type { ConnectionProfile } from "../workspace/records";
import { connections, databasesByConnection, markConnected } from "../connections/state";
import { resetWorkspace } from "../workspace/state";
import { writable } from "../workspace/testState";
import { completionSchema, editorDialect } from "./completion";
import { watchSchemaPrefetch } from "./schemaPrefetch";
import { chooseTabDatabase, openQueryTab, setTabSql, activeQueryTab } from "./state";

const profile = (id: string, kind: ConnectionProfile["kind"], status: ConnectionProfile["status"] = "connected") =>
  ({ id, name: id, kind, host: "h", port: 1, status }) as ConnectionProfile;
const pg = profile("pg", "postgres");

let requests: RecordedRequest[];
let failing = false;
let stop: () => void;
const paths = () => requests.map((request) => new URL(request.url).pathname);

beforeEach(() => {
  localStorage.clear();
  resetWorkspace();
  writable(connections).value = [pg, profile("off", "mysql", "disconnected"), profile("lite", "sqlite")];
  writable(databasesByConnection).value = { pg: ["tienda", "crm"] };
  failing = false;
  requests = fakeFetch((request) => {
    if (failing) return jsonReply(500, {});
    if (request.url.endsWith("/tables"))
      return jsonReply(200, { tables: [{ name: "pedidos" }, { name: "clientes" }, { name: "nuevos" }] });
    return jsonReply(200, {
      schema: {
        clientes: [
          { name: "id", type: "int4" },
          { name: "nombre", type: "text" },
        ],
        pedidos: [],
        solo_columnas: [],
      },
    });
  }).requests;
  stop = watchSchemaPrefetch();
});
afterEach(() => {
  stop();
  vi.unstubAllGlobals();
});

describe("schema prefetch", () => {
  test("reads the tables and columns of a connected tab's database once, whatever is edited", async () => {
    openQueryTab(pg, "tienda");
    expect(loadingTableLists.value).toEqual(["pg:tienda"]);
    expect(loadingColumnLists.value).toEqual(["pg:tienda"]);
    await settle();
    expect(paths()).toEqual([
      "/api/connections/pg/databases/tienda/tables",
      "/api/connections/pg/databases/tienda/columns",
    ]);
    expect([loadingTableLists.value, loadingColumnLists.value]).toEqual([[], []]);

    setTabSql(activeQueryTab.value!.key, "SELECT 1");
    openQueryTab(pg, "tienda");
    await settle();
    expect(requests).toHaveLength(2);
  });

  test("a failed read stores nothing and is asked for again at the next change", async () => {
    failing = true;
    openQueryTab(pg, "tienda");
    await settle();
    expect(tablesByDatabase.value).toEqual({});
    failing = false;
    chooseTabDatabase("crm");
    chooseTabDatabase("tienda");
    await settle();
    expect(paths().filter((path) => path.includes("tienda"))).toHaveLength(4);
    expect(tablesByDatabase.value["pg:tienda"]).toEqual(["pedidos", "clientes", "nuevos"]);
  });

  test("table names dropped by a refresh are read again at once; the columns stay", async () => {
    openQueryTab(pg, "tienda");
    await settle();
    forgetTableNames("pg");
    await settle();
    expect(paths()).toEqual([
      "/api/connections/pg/databases/tienda/tables",
      "/api/connections/pg/databases/tienda/columns",
      "/api/connections/pg/databases/tienda/tables",
    ]);
    expect(tablesByDatabase.value["pg:tienda"]).toEqual(["pedidos", "clientes", "nuevos"]);
  });

  test("nothing is read without a database or while the profile is not connected; connecting reads", async () => {
    openQueryTab(pg, null);
    openQueryTab(connections.value[1], "ventas");
    await settle();
    expect(requests).toHaveLength(0);
    markConnected("off");
    await settle();
    expect(paths()).toEqual([
      "/api/connections/off/databases/ventas/tables",
      "/api/connections/off/databases/ventas/columns",
    ]);
  });
});

describe("completion", () => {
  test("exactly the listed tables, each with its cached columns and their types", async () => {
    openQueryTab(pg, "tienda");
    expect(completionSchema.value).toEqual({});
    await settle();
    expect(Object.keys(completionSchema.value)).toEqual(["pedidos", "clientes", "nuevos"]);
    expect(completionSchema.value.clientes).toEqual({
      self: { label: "clientes", type: "type" },
      children: [
        { label: "id", type: "property", detail: "int4" },
        { label: "nombre", type: "property", detail: "text" },
      ],
    });
    expect(completionSchema.value.nuevos.children).toEqual([]);
    const schema = completionSchema.value;
    setTabSql(activeQueryTab.value!.key, "SELECT");
    expect(completionSchema.value).toBe(schema);
  });

  test.each([
    ["pg", "postgres"],
    ["lite", "sqlite"],
    ["off", "mysql"],
    [null, "mysql"],
  ])("a tab on %s is edited in the %s dialect", (id, dialect) => {
    openQueryTab(connections.value.find((each: ConnectionProfile) => each.id === id));
    expect(editorDialect.value).toBe(dialect);
  });
});
