import { Worker } from "node:worker_threads";
import { copySqlite, prepareSqliteRestore } from "../backups/sqliteBackup";
import { expandHome } from "../dataDir";
import { fromWire, invalid, notConnected } from "../errors";
import type {
  BackupRestore,
  BackupSource,
  ConnectSettings,
  CsvSink,
  Engine,
  QueryOutcome,
  QueryRunSink,
} from "./engine";
import { QueryRuns } from "./queryRuns";
import { checkDatabase, SQLITE_DATABASE, type QueryEvent, type SqliteDatabase, type SqliteOpenMode } from "./sqliteDb";
import {
  SQLITE_WORKER_ROLE,
  type SqliteMethod,
  type SqliteReply,
  type SqliteRequest,
  type SqliteStreamMethod,
  type SqliteWorkerData,
} from "./sqliteWorker";

const WORKER_GONE = "La conexión SQLite se cerró inesperadamente.";

type Result<M extends SqliteMethod> = ReturnType<SqliteDatabase[M]>;

interface Pending {
  resolve(value: unknown): void;
  reject(error: Error): void;
  /** A query's columns and batches of rows, as they come. */
  event?(event: QueryEvent): void;
}

/** A SQLite session: the file is opened in a worker thread of its own (the driver is
 *  synchronous), and every call is a message to that worker. Stopping a query ends the
 *  worker and opens the file again in a new one: SQLite's work cannot be stopped otherwise. */
class SqliteEngine implements Engine {
  readonly lost: Promise<void>;
  private declareLost!: () => void;
  private readonly pending = new Map<number, Pending>();
  private readonly runs = new QueryRuns();
  private nextId = 1;
  private gone = false;
  /** The worker that answers; replaced while a stopped query's worker is ended. */
  private worker: Promise<Worker>;

  constructor(
    worker: Worker,
    readonly path: string,
  ) {
    this.lost = new Promise((resolve) => (this.declareLost = resolve));
    this.worker = Promise.resolve(this.attach(worker));
  }

  async databases(): Promise<string[]> {
    return [SQLITE_DATABASE];
  }
  version() {
    return this.call("version");
  }
  tables(database: string) {
    return this.call("tables", database);
  }
  tableSummaries(database: string) {
    return this.call("tableSummaries", database);
  }
  columns(database: string) {
    return this.call("columns", database);
  }
  createTable(database: string, name: string) {
    return this.call("createTable", database, name);
  }
  tableAction(...args: Parameters<SqliteDatabase["tableAction"]>) {
    return this.call("tableAction", ...args);
  }
  rows(...args: Parameters<SqliteDatabase["rows"]>) {
    return this.call("rows", ...args);
  }
  updateRow(...args: Parameters<SqliteDatabase["updateRow"]>) {
    return this.call("updateRow", ...args);
  }
  insertRow(...args: Parameters<SqliteDatabase["insertRow"]>) {
    return this.call("insertRow", ...args);
  }
  deleteRow(...args: Parameters<SqliteDatabase["deleteRow"]>) {
    return this.call("deleteRow", ...args);
  }

  query(database: string | null, sql: string, sink: QueryRunSink): Promise<QueryOutcome> {
    return this.runs.run(
      sink,
      () => this.restart(),
      async () =>
        (await this.stream("query", [database, sql], sink.signal, (event) =>
          "columns" in event ? sink.columns(event.columns) : "rows" in event ? sink.rows(event.rows) : undefined,
        )) as QueryOutcome,
      // The worker is the one connection: a restart stops whatever it runs.
      { turn: this },
    );
  }

  async exportCsv(database: string, table: string, sink: CsvSink): Promise<void> {
    await this.stream("exportCsv", [database, table], sink.signal, (event) =>
      "columns" in event
        ? sink.columns(event.columns.map((column) => column.name))
        : "records" in event
          ? sink.records(event.records)
          : undefined,
    );
  }

  cancelQuery(): Promise<boolean> {
    return this.runs.cancel();
  }

  backup(database: string): BackupSource {
    checkDatabase(database);
    return { format: "sqlite", copy: (target, work) => copySqlite(this.path, target, work) };
  }

  async restore(database: string, file: string, target: string): Promise<BackupRestore> {
    checkDatabase(database);
    return prepareSqliteRestore(this.path, file, target);
  }

  async close(): Promise<void> {
    if (this.gone) return;
    this.gone = true;
    const worker = await this.worker;
    try {
      await this.send("close", []);
    } finally {
      await worker.terminate();
      this.declareLost();
    }
  }

  /** Listens to a worker; its end, unless it was replaced, ends the session. */
  private attach(worker: Worker): Worker {
    worker.on("message", (reply: SqliteReply) => {
      const waiting = this.pending.get(reply.id);
      if (!waiting) return;
      if ("event" in reply) {
        waiting.event?.(reply.event);
        return;
      }
      if (!("ok" in reply)) return;
      this.pending.delete(reply.id);
      if (reply.ok) waiting.resolve(reply.value);
      else waiting.reject(fromWire(reply.error));
    });
    worker.once("exit", () => {
      if (this.gone) return;
      void this.worker.then((current) => {
        if (current !== worker) return;
        this.gone = true;
        this.failPending();
        this.declareLost();
      });
    });
    // An error inside the thread ends it; "exit" then fails whatever was waiting.
    worker.on("error", (error) => console.error(`sqlite worker: ${error.message}`));
    return worker;
  }

  /** Ends the worker, whatever it is doing, and opens the file again in a new one. What was
   *  waiting on the old worker fails; a file that no longer opens ends the session. */
  private async restart(): Promise<void> {
    const replacement = (async () => {
      const old = await this.worker;
      this.failPending();
      void old.terminate();
      try {
        return this.attach(await startWorker(this.path, "session"));
      } catch (error) {
        this.gone = true;
        this.declareLost();
        throw error;
      }
    })();
    this.worker = replacement;
    await replacement;
  }

  private failPending(): void {
    for (const { reject } of this.pending.values()) reject(notConnected(WORKER_GONE));
    this.pending.clear();
  }

  /** Hands a streaming method's events to `deliver` in order: its columns, then each batch,
   *  answering the worker once the reader has taken it: go on, or stop once `gone` has aborted. */
  private async stream(
    method: SqliteStreamMethod,
    args: unknown[],
    gone: AbortSignal,
    deliver: (event: QueryEvent) => void | Promise<void>,
  ): Promise<unknown> {
    const worker = await this.worker;
    let delivered = Promise.resolve();
    return this.send(method, args, (id, event) => {
      delivered = delivered.then(async () => {
        await deliver(event);
        if (!("columns" in event)) worker.postMessage({ id, more: !gone.aborted } satisfies SqliteRequest);
      });
    });
  }

  private call<M extends SqliteMethod>(method: M, ...args: Parameters<SqliteDatabase[M]>): Promise<Result<M>> {
    return this.send(method, args) as Promise<Result<M>>;
  }

  private async send(
    method: Extract<SqliteRequest, { method: string }>["method"],
    args: unknown[],
    event?: (id: number, event: QueryEvent) => void,
  ): Promise<unknown> {
    if (this.gone && method !== "close") throw notConnected(WORKER_GONE);
    const worker = await this.worker;
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject, event: event && ((e) => event(id, e)) });
      worker.postMessage({ id, method, args } satisfies SqliteRequest);
    });
  }
}

/** A worker with the file open; fails with SQLite's own message. */
async function startWorker(path: string, mode: SqliteOpenMode): Promise<Worker> {
  const data: SqliteWorkerData = { role: SQLITE_WORKER_ROLE, path, mode };
  // The service runs as one bundled file, which starts its own worker role (see main.ts).
  const worker = new Worker(__filename, {
    workerData: data,
    // A small young generation keeps a session's memory down. Below 16 MB it saves next to
    // nothing more, and a CSV export, whose texts all die young, costs twice the CPU.
    resourceLimits: { maxOldGenerationSizeMb: 2048, maxYoungGenerationSizeMb: 16 },
  });
  const opened = await new Promise<SqliteReply>((resolve) => {
    worker.once("message", resolve);
    worker.once("exit", () => resolve({ id: 0, opened: false, error: { message: WORKER_GONE } }));
  });
  if ("opened" in opened && opened.opened) return worker;
  await worker.terminate();
  throw "error" in opened ? fromWire(opened.error) : new Error(WORKER_GONE);
}

/** Opens the SQLite file of `settings` in a new worker; fails with SQLite's own message. */
export async function openSqlite(settings: ConnectSettings, mode: SqliteOpenMode = "session"): Promise<Engine> {
  const path = expandHome((settings.path ?? "").trim());
  if (path === "") throw invalid("Indica la ruta del archivo SQLite.");
  return new SqliteEngine(await startWorker(path, mode), path);
}
