import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { fakeFetch, jsonReply, settle, type RecordedRequest } from "../service/fakeFetch";
import type { ConnectionProfile, HistoryEntry } from "../workspace/records";
import { STORAGE_KEYS } from "../workspace/storage";
import { connections } from "../connections/state";
import { columnsByDatabase, tablesByDatabase } from "../schema/state";
import { currentResult } from "../results/state";
import { closeErrorToast, errorToast, resetWorkspace, showError } from "../workspace/state";
import { writable } from "../workspace/testState";
import { historyOutcomeText, outcomeText, resultStatusText } from "./outcome";
import { cancelQuery, queryResult, runQuery } from "./run";
import {
  activeQueryTab,
  closeQueryTab,
  executionMessage,
  history,
  openQueryTab,
  queryRunning,
  queryTabs,
  resultsPaneTab,
  selectResultsPaneTab,
  showQueryTab,
} from "./state";

const pg: ConnectionProfile = {
  id: "pg 1",
  name: "Ventas",
  kind: "postgres",
  host: "h",
  port: 5432,
  status: "connected",
};
const reply = (rows: unknown[][], columns = [{ name: "id", type: "int4" }], extra = {}) =>
  jsonReply(200, { columns, rows, durationMs: 12, ...extra });

let requests: RecordedRequest[];
let answer: (request: RecordedRequest) => Response | Promise<Response>;

beforeEach(() => {
  localStorage.clear();
  resetWorkspace();
  writable(connections).value = [pg];
  answer = () => reply([[1]]);
  requests = fakeFetch((request) => answer(request)).requests;
  openQueryTab(pg, "tienda", "SELECT id\nFROM t");
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe("outcome texts", () => {
  const result = (rows: number, columns: string[], affectedRows?: number) =>
    queryResult({
      columns: columns.map((name) => ({ name, type: "text" })),
      rows: Array.from({ length: rows }, () => columns.map(() => "x")),
      durationMs: 7,
      affectedRows: affectedRows ?? 0,
    });

  test.each([
    [result(0, ["a"]), "Consulta completada correctamente: 0 filas obtenidas en 7 ms.", "0 filas · 7 ms"],
    [result(1, ["a"]), "Consulta completada correctamente: 1 fila obtenida en 7 ms.", "1 filas · 7 ms"],
    [result(2, ["a", "b"]), "Consulta completada correctamente: 2 filas obtenidas en 7 ms.", "2 filas · 7 ms"],
    [result(0, [], 1), "Consulta completada correctamente: 1 fila afectada en 7 ms.", "1 filas afectadas · 7 ms"],
    [result(0, [], 3), "Consulta completada correctamente: 3 filas afectadas en 7 ms.", "3 filas afectadas · 7 ms"],
    [result(0, []), "Consulta completada correctamente: 0 filas afectadas en 7 ms.", "0 filas afectadas · 7 ms"],
  ])("%#: outcome and status text", (set, outcome, status) => {
    expect(outcomeText(set)).toBe(outcome);
    expect(resultStatusText(set)).toBe(status);
  });

  test("the status text before any run, and the history line", () => {
    expect(resultStatusText(null)).toBe("Lista para ejecutar");
    const entry = { durationMs: 5, rows: 0, affectedRows: 1, status: "success" } as HistoryEntry;
    expect(historyOutcomeText(entry)).toBe("1 afectadas · 5 ms");
    expect(historyOutcomeText({ ...entry, rows: 4 })).toBe("4 filas · 5 ms");
    expect(historyOutcomeText({ ...entry, status: "error" })).toBe("Error");
  });
});

describe("runQuery", () => {
  test("sends the tab's SQL and database, shows the result and records the run", async () => {
    showError("viejo");
    const started = Date.now();
    const run = runQuery();
    expect([queryRunning.value, resultsPaneTab.value, executionMessage.value, errorToast.value]).toEqual([
      true,
      "messages",
      "Ejecutando consulta…",
      "",
    ]);
    await run;
    expect(requests[0].url).toBe("http://127.0.0.1:8791/api/connections/pg%201/query");
    expect(JSON.parse(requests[0].body!)).toEqual({ sql: "SELECT id\nFROM t", database: "tienda" });

    const expected = { columns: ["id"], columnTypes: { id: "int4" }, rows: [[1]], durationMs: 12, affectedRows: 0 };
    expect(activeQueryTab.value?.result).toEqual(expected);
    expect(currentResult.value).toEqual(expected);
    expect([queryRunning.value, resultsPaneTab.value]).toEqual([false, "results"]);
    expect(executionMessage.value).toBe("Consulta completada correctamente: 1 fila obtenida en 12 ms.");
    const [entry] = history.value;
    expect(entry).toMatchObject({
      sql: "SELECT id\nFROM t",
      connectionId: "pg 1",
      connectionName: "Ventas",
      database: "tienda",
      durationMs: 12,
      rows: 1,
      affectedRows: 0,
      status: "success",
      message: "Consulta completada correctamente: 1 fila obtenida en 12 ms.",
    });
    expect(Date.parse(entry.executedAt)).toBeGreaterThanOrEqual(started - 1);
    expect(entry.executedAt).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  });

  test.each([
    [
      "a reply with its error",
      () => jsonReply(400, { error: 'relation "t" does not exist' }),
      'relation "t" does not exist',
    ],
    ["a reply without one", () => jsonReply(500, {}), "La consulta falló."],
    ["a reply that lacks its rows", () => jsonReply(200, { columns: [] }), "La consulta falló."],
    ["a cancelled run", () => jsonReply(409, { error: "Consulta cancelada." }), "Consulta cancelada."],
  ])("a failure: %s", async (_case, failure, message) => {
    await runQuery();
    const before = currentResult.value;
    answer = failure;
    await runQuery();
    expect(errorToast.value).toBe(message);
    expect(executionMessage.value).toBe(`Error: ${message}`);
    expect([queryRunning.value, resultsPaneTab.value]).toEqual([false, "messages"]);
    expect(history.value[0]).toMatchObject({ status: "error", message, durationMs: 0, rows: 0, affectedRows: 0 });
    expect(history.value).toHaveLength(2);
    expect(currentResult.value).toBe(before);
    expect(activeQueryTab.value?.result).toBe(before);
  });

  // The toast keeps the failure alone; "Mensajes" and the history add the server's messages.
  const block = "\n\nMensajes del servidor:\nNOTICE: paso 1\nWARNING: cuidado\nDetalle: quedan 2";
  const said = ["NOTICE: paso 1", "WARNING: cuidado\nDetalle: quedan 2"];
  test.each([
    [
      "a success",
      () => reply([[1]], undefined, { messages: said }),
      "",
      `Consulta completada correctamente: 1 fila obtenida en 12 ms.${block}`,
      "results",
    ],
    [
      "a failure reply",
      () => jsonReply(400, { error: "falló el paso 2", messages: said }),
      "falló el paso 2",
      `Error: falló el paso 2${block}`,
      "messages",
    ],
    [
      "a failure after the rows",
      () => reply([[1]], undefined, { error: "falló tarde", messages: said }),
      "falló tarde",
      `Error: falló tarde${block}`,
      "messages",
    ],
    [
      "a success with an empty list",
      () => reply([[1]], undefined, { messages: [] }),
      "",
      "Consulta completada correctamente: 1 fila obtenida en 12 ms.",
      "results",
    ],
  ])(
    "the server's messages of %s follow the outcome in Mensajes and the history",
    async (_case, answered, toast, shown, pane) => {
      answer = answered;
      await runQuery();
      expect([errorToast.value, executionMessage.value, resultsPaneTab.value]).toEqual([toast, shown, pane]);
      expect(history.value[0].message).toBe(shown.replace(/^Error: /, ""));
    },
  );

  test("no reply at all: the transport's own description", async () => {
    vi.unstubAllGlobals();
    fakeFetch(new TypeError("Failed to fetch"));
    await runQuery();
    expect(executionMessage.value).toBe("Error: Failed to fetch");
  });

  test.each([
    ["no profile on the tab", () => openQueryTab(), "Selecciona una base y abre una nueva consulta."],
    [
      "no query tab shown",
      () => closeQueryTab(activeQueryTab.value!.key),
      "Selecciona una base y abre una nueva consulta.",
    ],
    [
      "a disconnected profile",
      () => (writable(connections).value = [{ ...pg, status: "disconnected" }]),
      "Conecta primero al servidor.",
    ],
    ["a deleted profile", () => (writable(connections).value = []), "Conecta primero al servidor."],
  ])("refused with %s: a toast, nothing else", async (_case, arrange, message) => {
    arrange();
    await runQuery();
    expect(errorToast.value).toBe(message);
    expect(requests).toHaveLength(0);
    expect([history.value, queryRunning.value, executionMessage.value]).toEqual([
      [],
      false,
      "Aún no se ha ejecutado ninguna consulta en esta pestaña.",
    ]);
  });

  test.each([
    ["CREATE TABLE nueva (id int)", 400, ["nueva", "t"]],
    ["ALTER TABLE t RENAME TO u", 200, ["nueva", "t"]],
    ["SELECT id FROM t", 200, ["t"]],
  ])(
    "after %s (status %i) the tree's and completion's lists of the tab's database are read again, if read before",
    async (sql, status, tables) => {
      writable(tablesByDatabase).value = { "pg 1:tienda": ["t"], "pg 1:otra": ["x"] };
      writable(columnsByDatabase).value = { "pg 1:tienda": { t: [] } };
      openQueryTab(pg, "tienda", sql);
      answer = (request) => {
        if (request.url.endsWith("/tables")) return jsonReply(200, { tables: [{ name: "nueva" }, { name: "t" }] });
        if (request.url.endsWith("/columns"))
          return jsonReply(200, { schema: { nueva: [{ name: "id", type: "int4" }], t: [] } });
        return status === 200 ? reply([]) : jsonReply(status, { error: "falló a medias" });
      };
      await runQuery();
      await settle();
      const reads = requests.map((request) => new URL(request.url).pathname).filter((path) => !path.endsWith("/query"));
      const changed = tables.length > 1;
      expect(reads).toEqual(
        changed
          ? ["/api/connections/pg%201/databases/tienda/tables", "/api/connections/pg%201/databases/tienda/columns"]
          : [],
      );
      expect([tablesByDatabase.value, Object.keys(columnsByDatabase.value["pg 1:tienda"])]).toEqual([
        { "pg 1:tienda": tables, "pg 1:otra": ["x"] },
        changed ? ["nueva", "t"] : ["t"],
      ]);
    },
  );

  test("a run without database sends null", async () => {
    openQueryTab(pg, null, "SELECT 1");
    await runQuery();
    expect(JSON.parse(requests[0].body!).database).toBeNull();
    expect(history.value[0].database).toBe("");
  });

  test("a reply for a tab no longer shown is kept in that tab only; for a closed tab, nowhere", async () => {
    const ranKey = activeQueryTab.value!.key;
    const run = runQuery();
    openQueryTab(pg, "tienda");
    await run;
    expect(currentResult.value).toBeNull();
    expect(queryTabs.value.find((tab) => tab.key === ranKey)?.result?.rows).toEqual([[1]]);
    showQueryTab(ranKey);
    expect(currentResult.value?.rows).toEqual([[1]]);

    const second = runQuery();
    closeQueryTab(ranKey);
    await second;
    expect(queryTabs.value.every((tab) => tab.result === null)).toBe(true);
    expect(history.value).toHaveLength(2);
    // The pane shown stays where the run put it when it started.
    expect(resultsPaneTab.value).toBe("messages");
  });

  test.each([
    ["succeeds", () => reply([[1]]), "Consulta completada correctamente: 1 fila obtenida en 12 ms."],
    ["fails", () => jsonReply(400, { error: "syntax error" }), "Error: syntax error"],
  ])(
    "a run that %s while another tab is shown leaves that tab's messages and pane alone",
    async (_case, outcome, text) => {
      const ranKey = activeQueryTab.value!.key;
      let release = () => {};
      answer = () => new Promise((resolve) => (release = () => resolve(outcome())));
      const run = runQuery();
      await settle();
      openQueryTab(pg, "tienda");
      expect(executionMessage.value).toBe("Aún no se ha ejecutado ninguna consulta en esta pestaña.");
      selectResultsPaneTab("history");
      release();
      await run;
      expect([executionMessage.value, resultsPaneTab.value, history.value.length]).toEqual([
        "Aún no se ha ejecutado ninguna consulta en esta pestaña.",
        "history",
        1,
      ]);
      showQueryTab(ranKey);
      expect(executionMessage.value).toBe(text);
    },
  );

  test("overlapping runs: the flag stays on and Stop aims at a run still under way until every run has ended", async () => {
    const other: ConnectionProfile = { ...pg, id: "my", name: "Otra" };
    writable(connections).value = [pg, other];
    const replies = new Map<string, () => void>();
    answer = (request) =>
      request.url.endsWith("/cancel")
        ? jsonReply(200, { cancelled: true })
        : new Promise((resolve) => replies.set(request.url, () => resolve(reply([[1]]))));
    const first = runQuery();
    openQueryTab(other, "tienda", "SELECT 2");
    const second = runQuery();
    await settle();
    replies.get("http://127.0.0.1:8791/api/connections/my/query")!();
    await second;
    expect([queryRunning.value, history.value.length]).toEqual([true, 1]);
    await cancelQuery();
    expect(requests.at(-1)!.url).toBe("http://127.0.0.1:8791/api/connections/pg%201/query/cancel");
    replies.get("http://127.0.0.1:8791/api/connections/pg%201/query")!();
    await first;
    expect([queryRunning.value, history.value.length]).toEqual([false, 2]);
  });

  test("the history keeps the newest 200 runs", async () => {
    const old = Array.from({ length: 200 }, (_, i) => ({ id: `old-${i}` }));
    localStorage.setItem(STORAGE_KEYS.history, JSON.stringify(old));
    resetWorkspace();
    writable(connections).value = [pg];
    openQueryTab(pg, "tienda");
    await runQuery();
    expect(history.value).toHaveLength(200);
    expect(history.value[1].id).toBe("old-0");
    expect(history.value.at(-1)!.id).toBe("old-198");
  });
});

describe("cancelQuery", () => {
  test("asks the service to stop the running profile's statement; nothing when no run is under way", async () => {
    let release = () => {};
    answer = (request) =>
      request.url.endsWith("/query")
        ? new Promise((resolve) => (release = () => resolve(jsonReply(409, { error: "Consulta cancelada." }))))
        : jsonReply(200, { cancelled: true });
    await cancelQuery();
    expect(requests).toHaveLength(0);

    const run = runQuery();
    await cancelQuery();
    expect(requests.map((request) => [request.method, request.url])).toEqual([
      ["POST", "http://127.0.0.1:8791/api/connections/pg%201/query"],
      ["POST", "http://127.0.0.1:8791/api/connections/pg%201/query/cancel"],
    ]);
    release();
    await run;
    expect(executionMessage.value).toBe("Error: Consulta cancelada.");
    expect(queryRunning.value).toBe(false);
  });

  test("a Stop that comes before the statement reaches the server asks again until it stops", async () => {
    vi.useFakeTimers();
    let release = () => {};
    let refusals = 2;
    answer = (request) => {
      if (request.url.endsWith("/query"))
        return new Promise((resolve) => (release = () => resolve(jsonReply(409, { error: "Consulta cancelada." }))));
      if (refusals-- > 0) return jsonReply(409, { error: "No hay ninguna consulta en curso." });
      release();
      return jsonReply(200, { cancelled: true });
    };
    const run = runQuery();
    const cancel = cancelQuery();
    await vi.runAllTimersAsync();
    await cancel;
    await run;
    vi.useRealTimers();
    expect(requests.filter((request) => request.url.endsWith("/cancel"))).toHaveLength(3);
    expect(errorToast.value).toBe("Consulta cancelada.");
    expect(executionMessage.value).toBe("Error: Consulta cancelada.");
  });

  test("a Stop still asking when its run ends leaves alone the next run of the same profile", async () => {
    vi.useFakeTimers();
    const releases: Array<() => void> = [];
    answer = (request) =>
      request.url.endsWith("/query")
        ? new Promise((resolve) => releases.push(() => resolve(reply([[1]]))))
        : jsonReply(409, { error: "No hay ninguna consulta en curso." });
    const first = runQuery();
    const cancel = cancelQuery();
    await vi.advanceTimersByTimeAsync(0);
    releases[0]();
    await first;
    const second = runQuery();
    await vi.runAllTimersAsync();
    await cancel;
    releases[1]();
    await second;
    expect(requests.filter((request) => request.url.endsWith("/cancel"))).toHaveLength(1);
    expect(history.value[0].status).toBe("success");
  });

  test("a failed cancel is shown while the run goes on, and not once it has ended", async () => {
    let release = () => {};
    let cancelReply = () => {};
    answer = (request) =>
      request.url.endsWith("/query")
        ? new Promise((resolve) => (release = () => resolve(reply([[1]]))))
        : new Promise((resolve) => (cancelReply = () => resolve(jsonReply(500, { error: "Sin sesión." }))));
    const run = runQuery();
    let cancel = cancelQuery();
    await settle();
    cancelReply();
    await cancel;
    expect(errorToast.value).toBe("Sin sesión.");

    closeErrorToast();
    cancel = cancelQuery();
    await settle();
    release();
    await run;
    cancelReply();
    await cancel;
    expect(errorToast.value).toBe("");
  });
});
