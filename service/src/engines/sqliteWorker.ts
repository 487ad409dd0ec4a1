import { parentPort, workerData } from "node:worker_threads";
import { toWire, type WireError } from "../errors";
import { SqliteDatabase, type SqliteOpenMode } from "./sqliteDb";

export const SQLITE_WORKER_ROLE = "sqlite-session";

export interface SqliteWorkerData {
  role: typeof SQLITE_WORKER_ROLE;
  path: string;
  mode: SqliteOpenMode;
}

/** Methods of SqliteDatabase that the session calls through the worker. */
export type SqliteMethod = Exclude<keyof SqliteDatabase, "close">;

export interface SqliteRequest {
  id: number;
  method: SqliteMethod | "close";
  args: unknown[];
}

export type SqliteReply =
  | { id: number; ok: true; value: unknown }
  | { id: number; ok: false; error: WireError }
  | { id: 0; opened: true }
  | { id: 0; opened: false; error: WireError };

export function isSqliteWorker(data: unknown): data is SqliteWorkerData {
  return typeof data === "object" && data !== null && (data as SqliteWorkerData).role === SQLITE_WORKER_ROLE;
}

/** The worker thread's side: opens the file, then answers one request at a time. */
export function runSqliteWorker(): void {
  const port = parentPort!;
  const { path, mode } = workerData as SqliteWorkerData;
  let db: SqliteDatabase;
  try {
    db = new SqliteDatabase(path, mode);
  } catch (error) {
    port.postMessage({ id: 0, opened: false, error: toWire(error) } satisfies SqliteReply);
    return;
  }
  port.postMessage({ id: 0, opened: true } satisfies SqliteReply);
  port.on("message", (request: SqliteRequest) => {
    try {
      if (request.method === "close") {
        db.close();
        port.postMessage({ id: request.id, ok: true, value: null } satisfies SqliteReply);
        port.close();
        return;
      }
      const method = db[request.method] as (...args: unknown[]) => unknown;
      const value = method.apply(db, request.args);
      port.postMessage({ id: request.id, ok: true, value } satisfies SqliteReply);
    } catch (error) {
      port.postMessage({ id: request.id, ok: false, error: toWire(error) } satisfies SqliteReply);
    }
  });
}
