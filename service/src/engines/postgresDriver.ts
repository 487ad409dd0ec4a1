// The PostgreSQL driver of the network engine (serverDriver.ts), over pg: connections, pools, and
// the statements, cursors and editor runs on them. What it uses of pg beyond its typings comes
// first, each member as the version in PG_CHECKED_VERSION has it; test/driverInternals.test.ts
// pins every one, so that an upgrade that changes one fails there rather than in a user's session.
import type { Socket } from "node:net";
import pg from "pg";
import Cursor from "pg-cursor";
import { invalid } from "../errors";
import { timings } from "../timings";
import type { Cell, ColumnInfo, QueryOutcome, QueryRunSink, QuerySink } from "./engine";
import { postgresErrorText } from "./postgresErrorText";
import { postgresTypes } from "./postgresTypes";
import { QUERY_BATCH_ROWS } from "./queryRuns";
import { ResultStream } from "./resultStream";
import type { ServerAddress } from "./serverAddress";
import type { EditorRun, PooledConnection, ServerDriver } from "./serverDriver";
import { isSingleStatement, splitStatements } from "./statements";

/** The pg version whose internals this file was checked against. */
export const PG_CHECKED_VERSION = "8.23.1";

/** pg 8.23.1: `Client#connection.stream`, the client's socket (typed as any duplex stream).
 *  The driver's only way to drop a connection at once is through it. */
function clientSocket(client: pg.Client): Socket {
  return client.connection.stream as Socket;
}

/** pg 8.23.1: `Client#processID`, the server process of the client's connection, which a
 *  cancel names; not in the typings. */
function backendProcessId(client: pg.Client): number {
  return (client as pg.Client & { processID: number }).processID;
}

/** Why a COPY ... FROM STDIN fails: the editor sends the server no data. */
const NO_COPY_INPUT = "El editor no envía datos a COPY FROM STDIN.";

/** A cursor that meets a COPY as a plain run of the driver does: the data of a COPY ... TO
 *  STDOUT is dropped (its count is kept) and a COPY ... FROM STDIN is refused. The cursor has no
 *  handlers for these messages, which then throw out of the socket's reader and take the service
 *  down. pg 8.23.1: the client hands them to its active query's `handleCopyInResponse(connection)`
 *  and `handleCopyData(message, connection)`, as it does to a `Query`'s, and
 *  `Connection#sendCopyFail` refuses the COPY. */
class EditorCursor<Row> extends Cursor<Row> {
  handleCopyInResponse(connection: { sendCopyFail(message: string): void }): void {
    connection.sendCopyFail(NO_COPY_INPUT);
  }

  handleCopyData(): void {}
}

/** What a run of a whole text tells as the server's messages come. */
interface TextRunEvents {
  /** A statement's result set begins: its columns are in `result.fields`. */
  began(result: pg.QueryResult): void;
  /** A row of the result set `result`, which is kept nowhere else. */
  row(row: Cell[], result: pg.QueryResult): void;
  /** A statement ended: `result.rowCount` tells the rows it changed, when it has no columns. */
  ended(result: pg.QueryResult): void;
  error(error: Error): void;
  /** The run ended, a failed one too, once the server is ready again. */
  end(): void;
}

/** pg 8.23.1: a `Query`'s handlers of the server's messages, which the client calls as they come
 *  (`handleRowDescription` as a statement's result set begins, `handleCommandComplete` as a
 *  statement ends, `handleCopyInResponse` when the server asks for COPY data), and `_result`,
 *  the result being read: a new one for each statement of a text. */
interface QueryInternals {
  handleRowDescription(message: unknown): void;
  handleCommandComplete(message: unknown, connection: unknown): void;
  handleCopyInResponse(connection: { sendCopyFail(message: string): void }): void;
  readonly _result: pg.QueryResult;
}

/** Runs the whole text `sql` on `client`, statement after statement as the server runs such a
 *  text, telling `events` where each statement's result begins and ends. No row is kept: each
 *  goes to `events.row`. A COPY ... FROM STDIN is refused as the cursor refuses it. */
export function runText(client: pg.Client, sql: string, events: TextRunEvents): void {
  const query = new pg.Query({ text: sql, rowMode: "array", types: postgresTypes } as pg.QueryConfig);
  const run = query as unknown as QueryInternals;
  run.handleCopyInResponse = (connection) => connection.sendCopyFail(NO_COPY_INPUT);
  const describe = run.handleRowDescription.bind(run);
  const complete = run.handleCommandComplete.bind(run);
  run.handleRowDescription = (message) => {
    describe(message);
    events.began(run._result);
  };
  run.handleCommandComplete = (message, connection) => {
    complete(message, connection);
    events.ended(run._result);
  };
  query.on("row", (row: Cell[]) => events.row(row, run._result));
  query.on("error", (error) => events.error(error));
  query.on("end", () => events.end());
  client.query(query);
}

// The driver, on what pg offers.

const POOL_SIZE = 4;

/** The driver tells a server that never answered the login only by the text "timeout expired";
 *  as a socket time-out it reads as one, and the user is told the server did not answer. */
function socketTimeout(error: unknown): unknown {
  if (!(error instanceof Error) || error.message !== "timeout expired") return error;
  return Object.assign(new Error("connect ETIMEDOUT"), { code: "ETIMEDOUT", syscall: "connect" });
}

function passwordNeeded(user: string): never {
  throw invalid(`El servidor pide una contraseña para el usuario ${user}: escríbela al conectar.`);
}

/** Whether a statement's rows come from a read alone. A write that returns rows (INSERT ...
 *  RETURNING, a WITH that changes data) has done its work before the first row comes, and
 *  closing its cursor commits it: a stop between its batches would report as cancelled a change
 *  that is kept. */
function onlyReads(sql: string): boolean {
  const word = /^(?:\s+|--[^\n]*|\/\*[\s\S]*?\*\/|\()*([a-z]+)/i.exec(sql)?.[1]?.toLowerCase();
  if (word === "select" || word === "values" || word === "table" || word === "show" || word === "fetch") return true;
  if (word === "with") return !/\b(?:insert|update|delete|merge)\b/i.test(sql);
  return word === "explain" && !/\banalyze\b/i.test(sql);
}

function readBatch(cursor: Cursor<Cell[]>): Promise<{ rows: Cell[][]; result: pg.QueryResult }> {
  return new Promise((resolve, reject) =>
    cursor.read(QUERY_BATCH_ROWS, (error, rows, result) => (error ? reject(error) : resolve({ rows, result }))),
  );
}

/** What the user is shown of a notice the server sent. */
interface Notice {
  severity?: string;
  message?: string;
  detail?: string;
  hint?: string;
}

/** A notice as the user reads it: "NOTICE: …", then the server's detail and hint. */
function noticeText({ severity, message, detail, hint }: Notice): string {
  return postgresErrorText({ message: `${severity ?? "NOTICE"}: ${message ?? ""}`, detail, hint });
}

/** Runs `work` while passing the notices that the server sends on `client` to the sink. The
 *  server sends them before it reports the end of the statement, so none comes late. */
async function withNotices<T>(client: pg.Client, sink: QueryRunSink, work: () => Promise<T>): Promise<T> {
  const listener = (notice: Notice) => sink.serverMessage(noticeText(notice));
  client.on("notice", listener);
  try {
    return await work();
  } finally {
    client.off("notice", listener);
  }
}

/** The PostgreSQL driver: one pool per database, since a connection serves one database. */
export class PostgresDriver implements ServerDriver<pg.Pool, pg.Client> {
  /** The profile's database, else "postgres": it must accept the login. */
  readonly homeDatabase: string;
  /** Type names of result columns, per pool (so per database), read from the catalog once per
   *  type. */
  private readonly typeNames = new WeakMap<pg.Pool, Map<number, string>>();

  constructor(private readonly address: ServerAddress) {
    this.homeDatabase = address.database || "postgres";
  }

  async connect(database: string, onEnd: () => void): Promise<pg.Client> {
    const client = new pg.Client(this.config(database));
    client.on("error", onEnd);
    client.on("end", onEnd);
    try {
      await client.connect();
    } catch (error) {
      throw socketTimeout(error);
    }
    return client;
  }

  disconnect(client: pg.Client): Promise<void> {
    return client.end();
  }

  socketOf(client: pg.Client): Socket {
    return clientSocket(client);
  }

  async ping(client: pg.Client): Promise<void> {
    await client.query("SELECT 1");
  }

  /** The driver's own texts for a connection that ended under a query; it gives them no code. */
  isConnectionLost(error: unknown): boolean {
    return error instanceof Error && /^Connection terminated( unexpectedly)?$/.test(error.message);
  }

  /** With the detail, hint and position the server sent beside its message. */
  serverError(error: unknown, typed?: string): unknown {
    return error instanceof pg.DatabaseError ? new Error(postgresErrorText(error, typed), { cause: error }) : error;
  }

  poolKey(database: string): string {
    return database;
  }

  createPool(database: string, onBreak: () => void, opened: (socket: Socket) => void): pg.Pool {
    const pool = new pg.Pool({ ...this.config(database), max: POOL_SIZE, idleTimeoutMillis: 60000 });
    pool.on("error", onBreak);
    pool.on("connect", (client) => {
      client.on("error", onBreak);
      opened(clientSocket(client));
    });
    return pool;
  }

  endPool(pool: pg.Pool): Promise<void> {
    return pool.end();
  }

  async read(pool: pg.Pool, sql: string, values: unknown[] = []): Promise<Cell[][]> {
    return (await pool.query({ text: sql, values, rowMode: "array" })).rows;
  }

  async execute(pool: pg.Pool, sql: string): Promise<void> {
    await pool.query(sql);
  }

  async take(pool: pg.Pool): Promise<PooledConnection> {
    const client = await pool.connect();
    return {
      run: async (sql, values) => (await client.query(sql, values)).rowCount ?? 0,
      release: () => client.release(),
    };
  }

  /** On a connection of the pool; a cursor left early is closed, which ends the statement. A
   *  connection whose read failed is not given back to the pool: it may be broken. */
  async stream(pool: pg.Pool, sql: string, sink: QuerySink): Promise<void> {
    const client = await pool.connect();
    try {
      await this.readThroughCursor(pool, client, sql, sink);
      client.release();
    } catch (error) {
      client.release(error as Error);
      throw error;
    }
  }

  query({ connection, pool, sql, sink, cancelled }: EditorRun<pg.Pool, pg.Client>): Promise<QueryOutcome> {
    return withNotices(connection, sink, () =>
      isSingleStatement(sql, "postgres")
        ? this.readThroughCursor(pool, connection, sql, sink, onlyReads(sql) ? cancelled : undefined)
        : this.runWhole(pool, connection, sql, sink),
    );
  }

  /** Cancels what the connection's server process runs. */
  async interrupt(pool: pg.Pool, client: pg.Client): Promise<void> {
    await pool.query("SELECT pg_cancel_backend($1)", [backendProcessId(client)]);
  }

  /** One statement, read a batch at a time through a cursor, so that memory does not grow with
   *  the result; the next batch is on its way while the reader takes the last one. Between two
   *  batches the server runs nothing that a cancel could stop: `cancelled`, given for a read,
   *  ends the reading. */
  private async readThroughCursor(
    pool: pg.Pool,
    client: pg.Client,
    sql: string,
    sink: QuerySink,
    cancelled?: AbortSignal,
  ): Promise<QueryOutcome> {
    const cursor = client.query(new EditorCursor<Cell[]>(sql, undefined, { rowMode: "array", types: postgresTypes }));
    // A failed read has ended the cursor already; closing it would wait for a server that may be gone.
    let failed = false;
    const read = () => {
      const batch = readBatch(cursor);
      batch.catch(() => (failed = true));
      return batch;
    };
    try {
      let batch = await read();
      const { fields } = batch.result;
      if (fields.length === 0) return { affectedRows: batch.result.rowCount ?? 0 };
      sink.columns(await this.describeFields(pool, fields));
      while (batch.rows.length > 0 && !sink.signal.aborted) {
        cancelled?.throwIfAborted();
        const next = read();
        await sink.rows(batch.rows);
        batch = await next;
      }
      return { affectedRows: 0 };
    } finally {
      if (!failed) await cursor.close().catch(() => undefined);
    }
  }

  /** Several statements in one text run as PostgreSQL runs such a text, in one implicit
   *  transaction, and the last result set that has columns is sent. */
  private async runWhole(pool: pg.Pool, client: pg.Client, sql: string, sink: QuerySink): Promise<QueryOutcome> {
    const last = splitStatements(sql, "postgres").filter((piece) => piece.hasCode).length - 1;
    const results = new ResultStream<pg.QueryResult, Cell[]>(sink, clientSocket(client), {
      columns: (result) => this.describeFields(pool, result.fields),
      cells: (row) => row,
    });
    let completed = 0;
    let affectedRows = 0;
    runText(client, sql, {
      began: (result) => results.begin(result, completed === last),
      ended: (result) => {
        completed++;
        if (result.fields.length === 0) affectedRows += result.rowCount ?? 0;
      },
      row: (row, result) => results.row(result, row),
      error: (error) => results.fail(error),
      end: () => results.end(),
    });
    await results.done;
    return { affectedRows };
  }

  /** Type names of a result's columns, read from the catalog once per type. */
  private async describeFields(pool: pg.Pool, fields: pg.FieldDef[]): Promise<ColumnInfo[]> {
    const names = this.typeNames.get(pool) ?? new Map<number, string>();
    this.typeNames.set(pool, names);
    const missing = [...new Set(fields.map((f) => f.dataTypeID))].filter((oid) => !names.has(oid));
    if (missing.length > 0) {
      const { rows } = await pool.query<{ oid: number; name: string }>(
        "SELECT oid::int4 AS oid, format_type(oid, NULL) AS name FROM pg_type WHERE oid = ANY($1::oid[])",
        [missing],
      );
      for (const r of rows) names.set(r.oid, r.name);
    }
    return fields.map((f) => ({ name: f.name, type: names.get(f.dataTypeID) ?? "" }));
  }

  private config(database: string): pg.ClientConfig {
    return {
      host: this.address.host,
      port: this.address.port,
      user: this.address.user,
      // Asked for only when the server wants a password. An empty one would make the driver
      // fail with its own internal text (or read PGPASSWORD and ~/.pgpass behind the user's back).
      password: this.address.password || (() => passwordNeeded(this.address.user)),
      database,
      types: postgresTypes,
      keepAlive: true,
      connectionTimeoutMillis: timings.connectMs(),
      application_name: "Tolvanex_DB",
    };
  }
}
