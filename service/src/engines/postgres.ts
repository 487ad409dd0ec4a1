import type { Socket } from "node:net";
import pg from "pg";
import Cursor from "pg-cursor";
import { dumpPostgres } from "../backups/postgresDump";
import { preparePostgresRestore } from "../backups/serverRestore";
import { dumpWithPgDump } from "../backups/programDumps";
import { invalid, notFound } from "../errors";
import type { BackupRestore, BackupSource, Cell, ColumnInfo, QueryOutcome, QueryRunSink, QuerySink, TableAction, TableSummary } from "./engine";
import { doubleQuoted } from "./identifiers";
import { backendProcessId, clientSocket, EditorCursor, runText } from "./postgresDriver";
import { postgresErrorText } from "./postgresErrorText";
import { postgresTypes } from "./postgresTypes";
import { QUERY_BATCH_ROWS } from "./queryRuns";
import { ResultStream } from "./resultStream";
import type { Carrier, ServerAddress } from "./serverAddress";
import { columnsByTable, ServerEngine, started } from "./serverEngine";
import { isSingleStatement, splitStatements } from "./statements";
import { splitTableName, tableDisplayName, tableRef } from "./postgresTableNames";
import { checkOneRow, EXACT_COUNT_MAX_BYTES, type SqlDialect, type Statement, type TableShape } from "./tableRules";

const POOL_SIZE = 4;
/** Longest name the server keeps (NAMEDATALEN - 1 bytes); it cuts longer ones. */
const NAME_MAX_BYTES = 63;

const DIALECT: SqlDialect = { quote: doubleQuoted, param: (index) => `$${index}`, defaultRow: "DEFAULT VALUES" };

/** Opens a PostgreSQL session. The profile's database (else "postgres") is where it starts:
 *  it answers queries sent without a database and must accept the login. */
export function openPostgres(address: ServerAddress, carrier?: Carrier): Promise<PostgresEngine> {
  return started(new PostgresEngine(address, carrier));
}

/** The driver tells a server that never answered the login only by the text "timeout expired";
 *  as a socket time-out it reads as one, and the user is told the server did not answer. */
function socketTimeout(error: unknown): unknown {
  if (!(error instanceof Error) || error.message !== "timeout expired") return error;
  return Object.assign(new Error("connect ETIMEDOUT"), { code: "ETIMEDOUT", syscall: "connect" });
}

function passwordNeeded(user: string): never {
  throw invalid(`El servidor pide una contraseña para el usuario ${user}: escríbela al conectar.`);
}

// The user's relations: tables, views, materialized views and foreign tables, without the
// system schemas and without partitions (their parent stands for them). `join` adds tables
// to the FROM list and `where` further conditions.
function userRelations(join = "", where = "TRUE"): string {
  return `FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace ${join}
    WHERE c.relkind IN ('r', 'p', 'v', 'm', 'f') AND NOT c.relispartition
      AND n.nspname <> 'information_schema' AND n.nspname NOT LIKE 'pg\\_%' AND ${where}`;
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

const RELATION_ORDER = `ORDER BY n.nspname <> 'public', n.nspname, c.relname`;

export class PostgresEngine extends ServerEngine<pg.Pool, pg.Client> {
  protected readonly dialect = DIALECT;
  protected readonly homeDatabase = this.address.database || "postgres";
  protected readonly nameMaxLength = NAME_MAX_BYTES;
  private readonly typeNames = new Map<string, string>();

  protected async listDatabases(): Promise<string[]> {
    const result = await this.pool(this.homeDatabase).query<{ datname: string }>(
      `SELECT datname FROM pg_database
        WHERE datallowconn AND NOT datistemplate AND has_database_privilege(datname, 'CONNECT')
        ORDER BY datname`,
    );
    return result.rows.map((r) => r.datname);
  }

  /** The version number alone ("16.4"), as MySQL and SQLite give theirs. */
  protected async readVersion(): Promise<string> {
    const result = await this.pool(this.homeDatabase).query<{ server_version: string }>("SHOW server_version");
    return result.rows[0].server_version;
  }

  protected async runQuery(db: string, sql: string, sink: QueryRunSink): Promise<QueryOutcome> {
    const client = await this.editorConnection(db);
    return this.runs.run(
      sink,
      () => this.cancelBackend(client),
      (cancelled) =>
        withNotices(client, sink, () =>
          isSingleStatement(sql, "postgres")
            ? this.readThroughCursor(db, client, sql, sink, onlyReads(sql) ? cancelled : undefined)
            : this.runWhole(db, client, sql, sink),
        ),
      { abandon: () => this.abandonEditorConnection(db, client), turn: client },
    );
  }

  /** On a connection of the pool; a cursor left early is closed, which ends the statement. A
   *  connection whose read failed is not given back to the pool: it may be broken. */
  protected async stream(database: string, sql: string, sink: QuerySink): Promise<void> {
    const client = await this.pool(database).connect();
    try {
      await this.readThroughCursor(database, client, sql, sink);
      client.release();
    } catch (error) {
      client.release(error as Error);
      throw error;
    }
  }

  /** One statement, read a batch at a time through a cursor, so that memory does not grow with
   *  the result; the next batch is on its way while the reader takes the last one. Between two
   *  batches the server runs nothing that a cancel could stop: `cancelled`, given for a read,
   *  ends the reading. */
  private async readThroughCursor(
    database: string,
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
      sink.columns(await this.describeFields(database, fields));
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
  private async runWhole(database: string, client: pg.Client, sql: string, sink: QuerySink): Promise<QueryOutcome> {
    const last = splitStatements(sql, "postgres").filter((piece) => piece.hasCode).length - 1;
    const results = new ResultStream<pg.QueryResult, Cell[]>(sink, clientSocket(client), {
      columns: (result) => this.describeFields(database, result.fields),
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

  /** Cancels what the connection's server process runs, from a connection of the pool. */
  private async cancelBackend(client: pg.Client): Promise<void> {
    await this.pool(this.homeDatabase).query("SELECT pg_cancel_backend($1)", [backendProcessId(client)]);
  }

  protected async listTables(database: string): Promise<string[]> {
    const result = await this.pool(database).query<{ nspname: string; relname: string }>(
      `SELECT n.nspname, c.relname ${userRelations()} ${RELATION_ORDER}`,
    );
    return result.rows.map((r) => tableDisplayName(r.nspname, r.relname));
  }

  protected async readTableSummaries(database: string): Promise<TableSummary[]> {
    const pool = this.pool(database);
    const { rows } = await pool.query<{
      nspname: string;
      relname: string;
      relkind: string;
      estimate: number;
      size: number | string | null;
      amname: string | null;
      readable: boolean;
    }>(
      `SELECT n.nspname, c.relname, c.relkind, c.reltuples::float8 AS estimate,
              CASE WHEN c.relkind IN ('r', 'p', 'm') THEN pg_table_size(c.oid) END AS size,
              am.amname, has_table_privilege(c.oid, 'SELECT') AS readable
       ${userRelations("LEFT JOIN pg_am am ON am.oid = c.relam")} ${RELATION_ORDER}`,
    );
    // Small tables are counted exactly in one statement; the server's estimate is often
    // missing or stale for them, and counting them is cheap.
    const counted = rows.flatMap((r, index) =>
      (r.relkind === "r" || r.relkind === "m") && r.readable && Number(r.size) <= EXACT_COUNT_MAX_BYTES ? [index] : [],
    );
    const exact = new Map<number, number>();
    if (counted.length > 0) {
      const sql = counted
        .map((index) => `SELECT ${index} AS i, count(*) AS n FROM ${doubleQuoted(rows[index].nspname)}.${doubleQuoted(rows[index].relname)}`)
        .join(" UNION ALL ");
      try {
        for (const r of (await pool.query<{ i: number; n: number }>(sql)).rows) exact.set(r.i, r.n);
      } catch {
        // A table that cannot be read right now keeps its estimate.
      }
    }
    return rows.map((r, index) => ({
      name: tableDisplayName(r.nspname, r.relname),
      rows: exact.get(index) ?? (r.relkind !== "v" && r.estimate >= 0 ? Math.round(r.estimate) : null),
      dataLength: r.size,
      engine: r.amname,
      createdDate: null,
      modifiedDate: null,
      collation: null,
    }));
  }

  protected async readColumns(database: string): Promise<Record<string, ColumnInfo[]>> {
    const { rows } = await this.pool(database).query<{ nspname: string; relname: string; attname: string; type: string }>(
      `SELECT n.nspname, c.relname, a.attname, format_type(a.atttypid, a.atttypmod) AS type
       ${userRelations("JOIN pg_attribute a ON a.attrelid = c.oid", "a.attnum > 0 AND NOT a.attisdropped")}
       ${RELATION_ORDER}, a.attnum`,
    );
    return columnsByTable(rows.map((r) => [tableDisplayName(r.nspname, r.relname), { name: r.attname, type: r.type }]));
  }

  protected createTableSql(_database: string, name: string): string {
    return `CREATE TABLE public.${doubleQuoted(name)} (id integer GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY)`;
  }

  protected async tableActionSql(database: string, table: string, action: TableAction): Promise<string> {
    const kind = await this.relationKind(database, table);
    const ref = tableRef(table);
    return {
      empty: `DELETE FROM ${ref}`,
      truncate: `TRUNCATE TABLE ${ref} RESTART IDENTITY`,
      drop: `DROP ${{ v: "VIEW", m: "MATERIALIZED VIEW", f: "FOREIGN TABLE" }[kind] ?? "TABLE"} ${ref}`,
    }[action];
  }

  /** A SQL dump on connections of its own, through the same tunnel when there is one: by the
   *  server's own dump program when one fits, else by the built-in dump. */
  backup(database: string): BackupSource {
    const conn = { ...this.address, database };
    return {
      format: "sql",
      dump: async (sink) => {
        if (!(await dumpWithPgDump(conn, sink))) await dumpPostgres(conn, sink);
      },
    };
  }

  /** Run by the server's own client program, on connections of its own. */
  restore(database: string, file: string, target: string): Promise<BackupRestore> {
    return preparePostgresRestore({ ...this.address, database }, file, target);
  }

  protected async changeOneRow(database: string, { sql, values }: Statement): Promise<void> {
    const client = await this.pool(database).connect();
    try {
      await client.query("BEGIN");
      try {
        checkOneRow((await client.query(sql, values)).rowCount ?? 0);
        await client.query("COMMIT");
      } catch (error) {
        await client.query("ROLLBACK").catch(() => undefined);
        throw error;
      }
    } finally {
      client.release();
    }
  }

  protected async read(database: string, sql: string, values: unknown[] = []): Promise<Cell[][]> {
    return (await this.pool(database).query({ text: sql, values, rowMode: "array" })).rows;
  }

  protected async execute(database: string, sql: string): Promise<void> {
    await this.pool(database).query(sql);
  }

  protected tableRef(_database: string, table: string): string {
    return tableRef(table);
  }

  /** Columns (in order, with their kind facts) and primary key of one listed relation. A domain
   *  has the kind of its base type: it takes its category, and its output function, which tells
   *  bytes (the page shows them as "0x…", as it does bytea's). */
  protected async readTableShape(database: string, table: string): Promise<TableShape> {
    const { schema, name } = splitTableName(table);
    const { rows } = await this.pool(database).query<{
      name: string;
      type: string;
      textual: boolean;
      binary: boolean;
      pk: number | null;
    }>(
      `SELECT a.attname AS name, format_type(a.atttypid, a.atttypmod) AS type,
              t.typcategory = 'S' AS textual, t.typoutput = 'byteaout'::regproc AS binary,
              (SELECT array_position(i.indkey::int2[], a.attnum) FROM pg_index i
                WHERE i.indrelid = c.oid AND i.indisprimary) AS pk
         FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace
         JOIN pg_attribute a ON a.attrelid = c.oid JOIN pg_type t ON t.oid = a.atttypid
        WHERE n.nspname = $1 AND c.relname = $2 AND a.attnum > 0 AND NOT a.attisdropped
        ORDER BY a.attnum`,
      [schema, name],
    );
    return {
      columns: rows.map(({ name, type, textual, binary }) => ({ name, type, textual, binary })),
      primaryKeys: rows
        .filter((r) => r.pk !== null)
        .sort((a, b) => (a.pk ?? 0) - (b.pk ?? 0))
        .map((r) => r.name),
    };
  }

  /** The kind of a listed relation ("r" table, "v" view, "m" materialized view, "f" foreign table…). */
  private async relationKind(database: string, table: string): Promise<string> {
    const { schema, name } = splitTableName(table);
    const { rows } = await this.pool(database).query<{ relkind: string }>(
      `SELECT c.relkind FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = $1 AND c.relname = $2`,
      [schema, name],
    );
    if (rows.length === 0) throw notFound(`No existe la tabla ${table}.`);
    return rows[0].relkind;
  }

  /** Type names of a result's columns, read from the catalog once per type. */
  private async describeFields(database: string, fields: pg.FieldDef[]): Promise<ColumnInfo[]> {
    const missing = [...new Set(fields.map((f) => f.dataTypeID))].filter((oid) => !this.typeNames.has(`${database}:${oid}`));
    if (missing.length > 0) {
      const { rows } = await this.pool(database).query<{ oid: number; name: string }>(
        "SELECT oid::int4 AS oid, format_type(oid, NULL) AS name FROM pg_type WHERE oid = ANY($1::oid[])",
        [missing],
      );
      for (const r of rows) this.typeNames.set(`${database}:${r.oid}`, r.name);
    }
    return fields.map((f) => ({ name: f.name, type: this.typeNames.get(`${database}:${f.dataTypeID}`) ?? "" }));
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
      connectionTimeoutMillis: 15000,
      application_name: "Tolvanex_DB",
    };
  }

  protected createPool(database: string, onBreak: () => void): pg.Pool {
    const pool = new pg.Pool({ ...this.config(database), max: POOL_SIZE, idleTimeoutMillis: 60000 });
    pool.on("error", onBreak);
    pool.on("connect", (client) => {
      client.on("error", onBreak);
      this.track(this.socketOf(client));
    });
    return pool;
  }

  protected endPool(pool: pg.Pool): Promise<void> {
    return pool.end();
  }

  protected async connect(database: string, onEnd: () => void): Promise<pg.Client> {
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

  protected disconnect(client: pg.Client): Promise<void> {
    return client.end();
  }

  /** With the detail, hint and position the server sent beside its message. */
  protected serverError(error: unknown, typed?: string): unknown {
    return error instanceof pg.DatabaseError ? new Error(postgresErrorText(error, typed), { cause: error }) : error;
  }

  /** The driver's own texts for a connection that ended under a query; it gives them no code. */
  protected isConnectionLost(error: unknown): boolean {
    return error instanceof Error && /^Connection terminated( unexpectedly)?$/.test(error.message);
  }

  protected socketOf(client: pg.Client): Socket {
    return clientSocket(client);
  }

  protected async ping(client: pg.Client): Promise<void> {
    await client.query("SELECT 1");
  }
}
