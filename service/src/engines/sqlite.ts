import { Worker } from "node:worker_threads";
import { copySqlite, prepareSqliteRestore } from "../backups/sqliteBackup";
import { expandHome } from "../dataDir";
import { fromWire, invalid, notConnected } from "../errors";
import type { BackupRestore, BackupSource, ConnectSettings, Engine } from "./engine";
import { checkDatabase, SQLITE_DATABASE, type SqliteDatabase, type SqliteOpenMode } from "./sqliteDb";
import { SQLITE_WORKER_ROLE, type SqliteMethod, type SqliteReply, type SqliteRequest, type SqliteWorkerData } from "./sqliteWorker";

const WORKER_GONE = "La conexión SQLite se cerró inesperadamente.";

type Result<M extends SqliteMethod> = ReturnType<SqliteDatabase[M]>;

/** A SQLite session: the file is opened in a worker thread of its own (the driver is
 *  synchronous), and every call is a message to that worker. */
class SqliteEngine implements Engine {
  readonly lost: Promise<void>;
  private readonly pending = new Map<number, { resolve(value: unknown): void; reject(error: Error): void }>();
  private nextId = 1;
  private gone = false;

  constructor(
    private readonly worker: Worker,
    readonly path: string,
  ) {
    this.lost = new Promise((resolve) => {
      worker.once("exit", () => {
        this.gone = true;
        for (const { reject } of this.pending.values()) reject(notConnected(WORKER_GONE));
        this.pending.clear();
        resolve();
      });
    });
    worker.on("message", (reply: SqliteReply) => {
      const waiting = this.pending.get(reply.id);
      if (!waiting || !("ok" in reply)) return;
      this.pending.delete(reply.id);
      if (reply.ok) waiting.resolve(reply.value);
      else waiting.reject(fromWire(reply.error));
    });
    // An error inside the thread ends it; "exit" then fails whatever was waiting.
    worker.on("error", (error) => console.error(`sqlite worker: ${error.message}`));
  }

  async databases(): Promise<string[]> {
    return [SQLITE_DATABASE];
  }
  version() {
    return this.call("version");
  }
  query(database: string | null, sql: string) {
    return this.call("query", database, sql);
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
    try {
      await this.send("close", []);
    } finally {
      await this.worker.terminate();
    }
  }

  private call<M extends SqliteMethod>(method: M, ...args: Parameters<SqliteDatabase[M]>): Promise<Result<M>> {
    return this.send(method, args) as Promise<Result<M>>;
  }

  private send(method: SqliteRequest["method"], args: unknown[]): Promise<unknown> {
    if (this.gone) return Promise.reject(notConnected(WORKER_GONE));
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject });
      this.worker.postMessage({ id, method, args } satisfies SqliteRequest);
    });
  }
}

/** Opens the SQLite file of `settings` in a new worker; fails with SQLite's own message. */
export async function openSqlite(settings: ConnectSettings, mode: SqliteOpenMode = "session"): Promise<Engine> {
  const path = expandHome((settings.path ?? "").trim());
  if (path === "") throw invalid("Indica la ruta del archivo SQLite.");
  const data: SqliteWorkerData = { role: SQLITE_WORKER_ROLE, path, mode };
  // The service runs as one bundled file, which starts its own worker role (see main.ts).
  const worker = new Worker(__filename, {
    workerData: data,
    resourceLimits: { maxOldGenerationSizeMb: 2048 },
  });
  const opened = await new Promise<SqliteReply>((resolve) => {
    worker.once("message", resolve);
    worker.once("exit", () => resolve({ id: 0, opened: false, error: { message: WORKER_GONE } }));
  });
  if ("opened" in opened && opened.opened) return new SqliteEngine(worker, path);
  await worker.terminate();
  throw "error" in opened ? fromWire(opened.error) : new Error(WORKER_GONE);
}
