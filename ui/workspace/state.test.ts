import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import type { ConnectionProfile } from "./records";
import { STORAGE_KEYS } from "./storage";
import { connections, databasesByConnection, markDisconnected } from "../connections/state";
import { completionSchema } from "../queries/completion";
import {
  activeQueryDatabaseKey,
  activeQueryProfile,
  activeQueryTab,
  executionMessage,
  queryTabs,
} from "../queries/state";
import { columnsByDatabase, tablesByDatabase } from "../schema/state";
import {
  activeDocumentKey,
  closeSuccessToast,
  errorToast,
  resetWorkspace,
  resultsHeight,
  selectedConnectionId,
  selectedDatabase,
  selectedDatabaseKey,
  selectedProfile,
  showError,
  showSuccess,
  sidebarWidth,
  stateLoaded,
  successToast,
  viewMode,
} from "./state";
import { writable } from "./testState";

const pg = (id: string, status: ConnectionProfile["status"] = "disconnected"): ConnectionProfile => ({
  id,
  name: id.toUpperCase(),
  kind: "postgres",
  host: "h",
  port: 5432,
  status,
});

beforeEach(() => {
  localStorage.clear();
  resetWorkspace();
});
afterEach(() => vi.useRealTimers());

test("a fresh workspace: default profile and query tab, stored sizes, nothing loaded", () => {
  expect(connections.value).toEqual([
    { id: "local", name: "SQLite local", kind: "sqlite", path: "~/datos.db", status: "disconnected" },
  ]);
  expect(queryTabs.value).toEqual([
    {
      key: "query-1",
      title: "consulta.sql",
      connectionId: null,
      database: null,
      sql: "SELECT *\nFROM clientes\nLIMIT 100;",
      result: null,
    },
  ]);
  expect(activeDocumentKey.value).toBe("query-1");
  expect(viewMode.value).toBe("query");
  expect(executionMessage.value).toBe("Aún no se ha ejecutado ninguna consulta en esta pestaña.");
  expect([sidebarWidth.value, resultsHeight.value, stateLoaded.value]).toEqual([260, 300, false]);

  localStorage.setItem(STORAGE_KEYS.connections, JSON.stringify([pg("a", "connected")]));
  localStorage.setItem(STORAGE_KEYS.sidebarWidth, "333");
  resetWorkspace();
  expect(connections.value).toEqual([pg("a")]);
  expect(sidebarWidth.value).toBe(333);
});

describe("derived values", () => {
  test("the selected database is the first listed pair with the selected key", () => {
    writable(connections).value = [pg("a"), pg("b")];
    writable(databasesByConnection).value = { a: ["x"], b: ["y", "z"] };
    writable(selectedConnectionId).value = "b";
    expect(selectedProfile.value?.id).toBe("b");

    writable(selectedDatabaseKey).value = "b:z";
    expect(selectedDatabase.value).toEqual({ profile: pg("b"), database: "z" });
    // A key whose database is no longer listed selects nothing.
    writable(databasesByConnection).value = { a: ["x"], b: ["y"] };
    expect(selectedDatabase.value).toBeNull();
    writable(selectedDatabaseKey).value = null;
    expect(selectedDatabase.value).toBeNull();
  });

  test("the active query tab, its profile, database key and completion caches", () => {
    writable(connections).value = [pg("a")];
    writable(queryTabs).value = [{ ...queryTabs.value[0], connectionId: "a", database: null }];
    expect(activeQueryProfile.value?.id).toBe("a");
    expect(activeQueryDatabaseKey.value).toBeNull();
    expect(completionSchema.value).toEqual({});

    writable(queryTabs).value = [{ ...queryTabs.value[0], database: "shop" }];
    writable(tablesByDatabase).value = { "a:shop": ["orders"] };
    writable(columnsByDatabase).value = { "a:shop": { orders: [{ name: "id", type: "int" }] } };
    expect(activeQueryDatabaseKey.value).toBe("a:shop");
    expect(completionSchema.value).toEqual({
      orders: { self: { label: "orders", type: "type" }, children: [{ label: "id", type: "property", detail: "int" }] },
    });

    writable(activeDocumentKey).value = "a:shop:orders";
    expect(activeQueryTab.value).toBeNull();
    expect(completionSchema.value).toEqual({});
  });
});

describe("toasts", () => {
  test("an error stays until replaced or closed", () => {
    vi.useFakeTimers();
    showError("uno");
    vi.advanceTimersByTime(60_000);
    showError("dos");
    expect(errorToast.value).toBe("dos");
  });

  test("a success toast is hidden by its own timer only while it is the newest", () => {
    vi.useFakeTimers();
    showSuccess("Registro agregado", 3000);
    vi.advanceTimersByTime(1000);
    showSuccess("Registro agregado", 3000);
    vi.advanceTimersByTime(2000); // the first timer fires: a newer toast is shown
    expect(successToast.value).toBe("Registro agregado");
    vi.advanceTimersByTime(999);
    expect(successToast.value).toBe("Registro agregado");
    vi.advanceTimersByTime(1);
    expect(successToast.value).toBe("");
  });

  test("the close button hides it at once; a later toast keeps its full time", () => {
    vi.useFakeTimers();
    showSuccess("Tabla vaciada", 4000);
    closeSuccessToast();
    expect(successToast.value).toBe("");
    vi.advanceTimersByTime(3000);
    showSuccess("Backup realizado", 4000);
    vi.advanceTimersByTime(3999);
    expect(successToast.value).toBe("Backup realizado");
  });
});

test("marking a profile disconnected changes only that profile, and only when needed", () => {
  writable(connections).value = [pg("a", "connected"), pg("b", "connected")];
  markDisconnected("a");
  expect(connections.value.map((profile) => profile.status)).toEqual(["disconnected", "connected"]);
  const unchanged = connections.value;
  markDisconnected("a");
  markDisconnected("missing");
  expect(connections.value).toBe(unchanged);
});
