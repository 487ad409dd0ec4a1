import type { Socket } from "node:net";
import mysql from "mysql2/promise";
import type { ExecuteValues, FieldPacket, ResultSetHeader } from "mysql2";
import { dumpMysql } from "../backups/mysqlDump";
import { prepareMysqlRestore } from "../backups/serverRestore";
import { dumpWithMariadbDump } from "../backups/programDumps";
import { notFound } from "../errors";
import type { BackupRestore, BackupSource, Cell, ColumnInfo, QueryOutcome, QueryRunSink, QuerySink, TableAction, TableSummary } from "./engine";
import { backticked } from "./identifiers";
import { coreConnection, coreSocket, countRowWarnings, onPoolConnection } from "./mysqlDriver";
import { cellRow, fieldTypeName, geometryAsBytes, toCells, valueOptions } from "./mysqlTypes";
import type { Carrier, ServerAddress } from "./serverAddress";
import { columnsByTable, ServerEngine, started } from "./serverEngine";
import { ResultStream } from "./resultStream";
import { splitStatements } from "./statements";
import { checkOneRow, EXACT_COUNT_MAX_BYTES, type SqlDialect, type Statement, type TableShape } from "./tableRules";

const POOL_SIZE = 4;
/** Longest table name the server accepts, in characters. */
const NAME_MAX_CHARS = 64;

const DIALECT: SqlDialect = {
  quote: backticked,
  param: () => "?",
  defaultRow: "() VALUES ()",
  // The server's text of a FLOAT read back as a number: what the page showed for it.
  shownNumber: (name) => `CAST(${name} AS CHAR) + 0`,
};

/** The server's own databases. They are left out of the list, as PostgreSQL's system schemas
 *  are, so the tree shows the user's data; queries still reach them by qualified name. */
const SYSTEM_DATABASES = new Set(["information_schema", "performance_schema", "mysql", "sys"]);

const NO_SUCH_TABLE = 1146;

/** A procedure call, also one prepared and executed, may answer with several result sets, so
 *  the statements no longer tell which result is whose. */
const CALL = /^(?:\s+|--[^\n]*|#[^\n]*|\/\*[\s\S]*?\*\/)*(?:call|execute)\b/i;

/** Which result of the text the last statement answers with (each statement but a call
 *  answers with one), so that its rows can be sent as they arrive; null when that cannot
 *  be told. */
function lastResultIndex(sql: string): number | null {
  const statements = splitStatements(sql, "mysql").filter((piece) => piece.hasCode);
  return statements.length === 0 || statements.some((piece) => CALL.test(piece.text)) ? null : statements.length - 1;
}

// MySQL names a geometry collection column "geomcollection".
const GEOMETRY_TYPES = new Set([
  "geometry",
  "point",
  "linestring",
  "polygon",
  "multipoint",
  "multilinestring",
  "multipolygon",
  "geometrycollection",
  "geomcollection",
]);
const TEXT_TYPES = new Set(["char", "varchar", "tinytext", "text", "mediumtext", "longtext", "set"]);
const BINARY_TYPES = new Set(["binary", "varbinary", "tinyblob", "blob", "mediumblob", "longblob"]);

/** Opens a MySQL or MariaDB session; the profile's database, when set, is where queries sent
 *  without a database run, and the login must reach it. */
export function openMysql(address: ServerAddress, carrier?: Carrier): Promise<MysqlEngine> {
  return started(new MysqlEngine(address, carrier));
}

function tableRef(database: string, table: string): string {
  return `${backticked(database)}.${backticked(table)}`;
}

type Row = unknown[];

export class MysqlEngine extends ServerEngine<mysql.Pool, mysql.Connection> {
  protected readonly dialect = DIALECT;
  protected readonly homeDatabase = this.address.database ?? "";
  protected readonly nameMaxLength = NAME_MAX_CHARS;

  protected async listDatabases(): Promise<string[]> {
    const names = (await this.rawRows("SHOW DATABASES")).map((r) => String(r[0]));
    return names.filter((n) => !SYSTEM_DATABASES.has(n) || n === this.address.database);
  }

  protected async readVersion(): Promise<string> {
    return String((await this.rawRows("SELECT VERSION()"))[0][0]);
  }

  /** Editor connections that a USE in a text run on them may have moved to another database. */
  private readonly mayHaveMoved = new WeakSet<mysql.Connection>();

  protected async runQuery(database: string, sql: string, sink: QueryRunSink): Promise<QueryOutcome> {
    const connection = await this.editorConnection(database);
    return this.runs.run(
      sink,
      () => this.killQuery(connection.threadId),
      async () => {
        await this.backInDatabase(connection, database, sql);
        const { affectedRows, warnings } = await streamResults(connection, sql, sink, lastResultIndex(sql));
        if (warnings > 0 && !sink.signal.aborted) await tellWarnings(connection, warnings, sink);
        return { affectedRows };
      },
      { abandon: () => this.abandonEditorConnection(database, connection), turn: connection },
    );
  }

  /** A text runs in the database its run names, as its tab says, even after a USE in an earlier
   *  run: the connection is shared by every tab on that database and keeps its transaction, so it
   *  is moved back rather than opened anew. A USE can only stand at the top of a text (never in a
   *  routine), so a text without the word leaves the connection where it is. */
  private async backInDatabase(connection: mysql.Connection, database: string, sql: string): Promise<void> {
    if (database !== "" && this.mayHaveMoved.has(connection)) {
      await connection.query(`USE ${backticked(database)}`);
      this.mayHaveMoved.delete(connection);
    }
    if (/\buse\b/i.test(sql)) this.mayHaveMoved.add(connection);
  }

  /** On a connection of the pool. A result cannot be left half read: when the reader goes away
   *  the statement is stopped, and the connection goes back to the pool once it has ended. */
  protected async stream(_database: string, sql: string, sink: QuerySink): Promise<void> {
    const connection = await this.pool("").getConnection();
    const stop = () => void this.killQuery(connection.threadId).catch(() => undefined);
    sink.signal.addEventListener("abort", stop);
    try {
      if (!sink.signal.aborted) await streamResults(connection, sql, sink, 0);
    } finally {
      sink.signal.removeEventListener("abort", stop);
      connection.release();
    }
  }

  /** Stops the statement that a connection's thread runs, from a connection of the pool. */
  private async killQuery(threadId: number): Promise<void> {
    await this.rawRows(`KILL QUERY ${Number(threadId)}`);
  }

  protected async listTables(database: string): Promise<string[]> {
    const rows = await this.rawRows("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = ? ORDER BY TABLE_NAME", [
      database,
    ]);
    return rows.map((r) => String(r[0]));
  }

  protected async readTableSummaries(database: string): Promise<TableSummary[]> {
    const rows = await this.rawRows(
      // The dates are written in the session's time zone, which is the server's and not the
      // user's: as seconds since the epoch they name the same instant everywhere.
      `SELECT TABLE_NAME, TABLE_TYPE, ENGINE, TABLE_ROWS, DATA_LENGTH, UNIX_TIMESTAMP(CREATE_TIME), UNIX_TIMESTAMP(UPDATE_TIME),
              TABLE_COLLATION
         FROM information_schema.TABLES WHERE TABLE_SCHEMA = ? ORDER BY TABLE_NAME`,
      [database],
    );
    const view = (r: Row) => r[1] === "VIEW";
    // InnoDB's row figure is an estimate, often wrong for small tables, which are cheap to count.
    const counted = rows.flatMap((r, index) => (!view(r) && Number(r[4] ?? 0) <= EXACT_COUNT_MAX_BYTES ? [index] : []));
    const exact = new Map<number, number>();
    if (counted.length > 0) {
      const sql = counted.map((index) => `SELECT ${index}, COUNT(*) FROM ${tableRef(database, String(rows[index][0]))}`).join(" UNION ALL ");
      try {
        for (const r of await this.rawRows(sql)) exact.set(Number(r[0]), Number(r[1]));
      } catch {
        // A table that cannot be read right now (a broken view, a missing engine) keeps its estimate.
      }
    }
    return rows.map((r, index) => ({
      name: String(r[0]),
      rows: view(r) ? null : (exact.get(index) ?? nullable(r[3])),
      dataLength: nullable(r[4]),
      engine: textOrNull(r[2]),
      createdDate: instant(r[5]),
      modifiedDate: instant(r[6]),
      collation: textOrNull(r[7]),
    }));
  }

  protected async readColumns(database: string): Promise<Record<string, ColumnInfo[]>> {
    const rows = await this.rawRows(
      `SELECT TABLE_NAME, COLUMN_NAME, COLUMN_TYPE FROM information_schema.COLUMNS
        WHERE TABLE_SCHEMA = ? ORDER BY TABLE_NAME, ORDINAL_POSITION`,
      [database],
    );
    return columnsByTable(rows.map(([table, name, type]) => [String(table), { name: String(name), type: String(type) }]));
  }

  protected createTableSql(database: string, name: string): string {
    return `CREATE TABLE ${tableRef(database, name)} (id INT AUTO_INCREMENT PRIMARY KEY)`;
  }

  protected async tableActionSql(database: string, table: string, action: TableAction): Promise<string> {
    const view = await this.isView(database, table);
    const ref = tableRef(database, table);
    return { empty: `DELETE FROM ${ref}`, truncate: `TRUNCATE TABLE ${ref}`, drop: `DROP ${view ? "VIEW" : "TABLE"} ${ref}` }[action];
  }

  /** A SQL dump on connections of its own, through the same tunnel when there is one: by the
   *  server's own dump program when one fits, else by the built-in dump. */
  backup(database: string): BackupSource {
    const conn = { ...this.address, database };
    return {
      format: "sql",
      dump: async (sink) => {
        if (!(await dumpWithMariadbDump(conn, sink))) await dumpMysql(conn, sink);
      },
    };
  }

  /** Run by the server's own client program, on connections of its own. */
  restore(database: string, file: string, target: string): Promise<BackupRestore> {
    return prepareMysqlRestore({ ...this.address, database }, file, target);
  }

  /** The driver counts matched rows, so an update that changes nothing still counts. */
  protected async changeOneRow(_database: string, { sql, values }: Statement): Promise<void> {
    const connection = await this.pool("").getConnection();
    try {
      await connection.beginTransaction();
      try {
        // Prepared statements send values apart from the text, whatever the SQL mode.
        const [header] = await connection.execute<ResultSetHeader>(sql, values as ExecuteValues[]);
        checkOneRow(header.affectedRows);
        await connection.commit();
      } catch (error) {
        await connection.rollback().catch(() => undefined);
        throw error;
      }
    } finally {
      connection.release();
    }
  }

  protected async read(_database: string, sql: string, values: unknown[] = [], shape?: TableShape): Promise<Cell[][]> {
    const geometries = shape?.columns.some((column) => column.geometry);
    const [rows, fields] = await this.arrayQuery(sql, values, geometries ? geometryAsBytes : undefined);
    return toCells(rows, fields);
  }

  protected async execute(_database: string, sql: string): Promise<void> {
    await this.pool("").query(sql);
  }

  /** Every statement names its database, so one pool serves them all. */
  protected poolKey(): string {
    return "";
  }

  protected tableRef(database: string, table: string): string {
    return tableRef(database, table);
  }

  /** Columns and primary key of one table, read with SHOW (information_schema is far slower). */
  protected async readTableShape(database: string, table: string): Promise<TableShape> {
    const ref = tableRef(database, table);
    let described: [Row[], Row[]];
    try {
      described = await Promise.all([this.rawRows(`SHOW FULL COLUMNS FROM ${ref}`), this.rawRows(`SHOW KEYS FROM ${ref} WHERE Key_name = 'PRIMARY'`)]);
    } catch (error) {
      if ((error as { errno?: number }).errno === NO_SUCH_TABLE) return { columns: [], primaryKeys: [] };
      throw error;
    }
    const [fields, keys] = described;
    const columns = fields.map(([name, type]) => {
      const base = /^[a-z]+/i.exec(String(type))?.[0].toLowerCase() ?? "";
      return {
        name: String(name),
        type: String(type),
        textual: TEXT_TYPES.has(base),
        binary: BINARY_TYPES.has(base),
        bit: base === "bit",
        approximate: base === "float",
        geometry: GEOMETRY_TYPES.has(base),
      };
    });
    const primaryKeys = keys.sort((a, b) => Number(a[3]) - Number(b[3])).map((k) => String(k[4]));
    return { columns, primaryKeys };
  }

  private async isView(database: string, table: string): Promise<boolean> {
    const rows = await this.rawRows("SELECT TABLE_TYPE FROM information_schema.TABLES WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ?", [database, table]);
    if (rows.length === 0) throw notFound(`No existe la tabla ${table}.`);
    return rows[0][0] === "VIEW";
  }

  /** One statement on the pool, rows as arrays of driver values. */
  private async rawRows(sql: string, values: unknown[] = []): Promise<Row[]> {
    return (await this.arrayQuery(sql, values))[0];
  }

  /** One statement on a connection taken from the pool and given back, rows as arrays. Not the
   *  pool's own `query`: the results it reads stay alive long enough for the runtime to copy
   *  them between memory spaces, and a 1000-row page then cost twenty times the collection time. */
  private async arrayQuery(sql: string, values: unknown[], typeCast?: typeof geometryAsBytes): Promise<[Row[], FieldPacket[]]> {
    const connection = await this.pool("").getConnection();
    try {
      const [rows, fields] = await connection.query({ sql, values, rowsAsArray: true, typeCast });
      return [rows as Row[], fields];
    } finally {
      connection.release();
    }
  }

  private config(database?: string): mysql.ConnectionOptions {
    return {
      host: this.address.host,
      port: this.address.port,
      user: this.address.user,
      password: this.address.password,
      database: database || undefined,
      charset: "utf8mb4",
      connectTimeout: 15000,
      enableKeepAlive: true,
      multipleStatements: false,
      ...valueOptions,
    };
  }

  protected createPool(_database: string, onBreak: () => void): mysql.Pool {
    // Idle connections stay open (up to the limit) for a minute, so that paging finds them warm.
    const pool = mysql.createPool({ ...this.config(), connectionLimit: POOL_SIZE, maxIdle: POOL_SIZE, idleTimeout: 60000 });
    onPoolConnection(pool, (connection) => {
      connection.on("error", onBreak);
      this.track(coreSocket(connection));
    });
    return pool;
  }

  protected endPool(pool: mysql.Pool): Promise<void> {
    return pool.end();
  }

  /** Several statements in one text are allowed on these connections only (the editor's). */
  protected async connect(database: string, onEnd: () => void): Promise<mysql.Connection> {
    const connection = await mysql.createConnection({ ...this.config(database), multipleStatements: true });
    connection.on("error", onEnd);
    connection.on("end", onEnd);
    return connection;
  }

  protected disconnect(connection: mysql.Connection): Promise<void> {
    return connection.end();
  }

  protected isConnectionLost(error: unknown): boolean {
    return (error as { code?: unknown } | null)?.code === "PROTOCOL_CONNECTION_LOST";
  }

  protected socketOf(connection: mysql.Connection): Socket {
    return coreSocket(coreConnection(connection));
  }

  protected ping(connection: mysql.Connection): Promise<void> {
    return connection.ping();
  }
}

function describeFields(fields: FieldPacket[]): ColumnInfo[] {
  return fields.map((f) => ({ name: f.name, type: fieldTypeName(f) }));
}

/** Sends the warnings the server keeps, those of the last statement that had any: an earlier
 *  statement's are gone, since each statement that touches a table clears them, and so are
 *  those past the server's limit (max_error_count). Their count is told instead. */
async function tellWarnings(connection: mysql.Connection, warnings: number, sink: QueryRunSink): Promise<void> {
  let kept: Row[] = [];
  try {
    [kept] = (await connection.query({ sql: "SHOW WARNINGS", rowsAsArray: true })) as unknown as [Row[]];
  } catch {
    // The statements are done: a connection that fails now fails the next run, not this one.
  }
  for (const [level, code, message] of kept) sink.serverMessage(`${String(level)} ${String(code)}: ${String(message)}`);
  const gone = warnings - kept.length;
  if (gone > 0) sink.serverMessage(`El servidor ya no conserva ${gone} advertencia${gone === 1 ? "" : "s"} más de esta ejecución.`);
}

/** Runs the text and sends its last result set that has columns; the one numbered `streamed`
 *  is the last statement's. */
async function streamResults(
  connection: mysql.Connection,
  sql: string,
  sink: QuerySink,
  streamed: number | null,
): Promise<QueryOutcome & { warnings: number }> {
  const driver = coreConnection(connection);
  const results = new ResultStream<FieldPacket[], Row>(sink, driver, { columns: describeFields, cells: cellRow });
  let affectedRows = 0;
  let warnings = 0;
  let index = -1;
  let current: FieldPacket[] | undefined;
  // What a text's results hold is known only as they come.
  const query = driver.query({ sql, rowsAsArray: true, typeCast: geometryAsBytes });
  countRowWarnings(query, (n) => (warnings += n));
  // Every result begins with its field list; a statement without a result set has none.
  query.on("fields", (fields: FieldPacket[] | undefined) => {
    index++;
    current = fields;
    if (Array.isArray(fields)) results.begin(fields, index === streamed);
  });
  query.on("result", (row: Row | ResultSetHeader) => {
    if (!Array.isArray(row)) {
      affectedRows += row.affectedRows;
      warnings += row.warningStatus;
    } else if (current) {
      results.row(current, row);
    }
  });
  // A lost connection is told to the connection alone, never to a query without a callback.
  const fail = (error: Error) => {
    driver.off("error", fail);
    results.fail(error);
  };
  driver.on("error", fail);
  query.on("error", fail);
  query.on("end", () => {
    driver.off("error", fail);
    results.end();
  });
  await results.done;
  return { affectedRows, warnings };
}

function nullable(value: unknown): string | number | null {
  return value === null || value === undefined ? null : (value as string | number);
}

/** Seconds since the epoch as ISO 8601 text in UTC ("2024-03-05T16:20:00.000Z"). */
function instant(seconds: unknown): string | null {
  return seconds === null || seconds === undefined ? null : new Date(Number(seconds) * 1000).toISOString();
}

function textOrNull(value: unknown): string | null {
  return value === null || value === undefined ? null : String(value);
}
