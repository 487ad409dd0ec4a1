import { parentPort, workerData } from "node:worker_threads";
import { toWire, type WireError } from "../errors";
import type { QueryOutcome } from "./engine";
import type { QueryEvent, SqliteDatabase, SqliteOpenMode } from "./sqliteDb";

export const SQLITE_WORKER_ROLE = "sqlite-session";

export interface SqliteWorkerData {
  role: typeof SQLITE_WORKER_ROLE;
  path: string;
  mode: SqliteOpenMode;
}

/** Methods of SqliteDatabase that send their rows a batch at a time. */
export type SqliteStreamMethod = "query" | "exportCsv";
/** The other methods of SqliteDatabase that the session calls through the worker. */
export type SqliteMethod = Exclude<keyof SqliteDatabase, "close" | SqliteStreamMethod>;

export type SqliteRequest =
  | { id: number; method: SqliteMethod | SqliteStreamMethod | "close"; args: unknown[] }
  /** The reader took the last batch of a query: true for more, false to stop it. */
  | { id: number; more: boolean };

export type SqliteReply =
  | { id: number; ok: true; value: unknown }
  | { id: number; ok: false; error: WireError }
  | { id: number; event: QueryEvent }
  | { id: 0; opened: true }
  | { id: 0; opened: false; error: WireError };

export function isSqliteWorker(data: unknown): data is SqliteWorkerData {
  return typeof data === "object" && data !== null && (data as SqliteWorkerData).role === SQLITE_WORKER_ROLE;
}

/** The worker thread's side: loads the driver, opens the file, then answers one request at a
 *  time. A query or an export sends its rows a batch at a time and waits for the reader
 *  before the next.
 *  (The service's start runs this module too, so it must not load the driver itself.) */
export async function runSqliteWorker(): Promise<void> {
  const port = parentPort!;
  const { path, mode } = workerData as SqliteWorkerData;
  let db: SqliteDatabase;
  try {
    const { SqliteDatabase } = await import("./sqliteDb");
    db = new SqliteDatabase(path, mode);
  } catch (error) {
    port.postMessage({ id: 0, opened: false, error: toWire(error) } satisfies SqliteReply);
    return;
  }
  port.postMessage({ id: 0, opened: true } satisfies SqliteReply);

  const reply = (message: SqliteReply) => port.postMessage(message);
  const answers = new ReaderAnswers();

  async function stream(id: number, run: Generator<QueryEvent, QueryOutcome>): Promise<void> {
    answers.start(id);
    let unanswered = 0;
    for (let step = run.next(); ; step = run.next()) {
      if (step.done) return reply({ id, ok: true, value: step.value });
      reply({ id, event: step.value });
      // One batch goes ahead: the next is read while the reader takes this one.
      if ("columns" in step.value || ++unanswered < 2) continue;
      unanswered--;
      if (!(await answers.next())) {
        run.return({ affectedRows: 0 });
        return reply({ id, ok: true, value: { affectedRows: 0 } });
      }
    }
  }

  function answer(request: Extract<SqliteRequest, { method: string }>): Promise<void> | void {
    if (request.method === "close") {
      db.close();
      reply({ id: request.id, ok: true, value: null });
      port.close();
      return;
    }
    if (request.method === "query") return stream(request.id, db.query(...(request.args as [string | null, string])));
    if (request.method === "exportCsv") return stream(request.id, db.exportCsv(...(request.args as [string, string])));
    const method = db[request.method] as (...args: unknown[]) => unknown;
    reply({ id: request.id, ok: true, value: method.apply(db, request.args) });
  }

  let queue = Promise.resolve();
  port.on("message", (request: SqliteRequest) => {
    if ("more" in request) return answers.add(request.id, request.more);
    queue = queue.then(async () => {
      try {
        await answer(request);
      } catch (error) {
        reply({ id: request.id, ok: false, error: toWire(error) });
      }
    });
  });
}

/** The reader's answers to the batches of the stream in progress, kept in order until the
 *  stream asks for them; answers to an earlier stream are dropped. */
class ReaderAnswers {
  private id = 0;
  private kept: boolean[] = [];
  private waiting: ((more: boolean) => void) | null = null;

  start(id: number): void {
    this.id = id;
    this.kept = [];
    this.waiting = null;
  }

  add(id: number, more: boolean): void {
    if (id !== this.id) return;
    const waiting = this.waiting;
    this.waiting = null;
    if (waiting) waiting(more);
    else this.kept.push(more);
  }

  next(): Promise<boolean> {
    if (this.kept.length > 0) return Promise.resolve(this.kept.shift()!);
    return new Promise((resolve) => (this.waiting = resolve));
  }
}
