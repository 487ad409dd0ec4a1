// The MySQL and MariaDB driver of the network engine (serverDriver.ts), over mysql2: connections,
// pools, and the statements and editor runs on them. What the service uses of mysql2 beyond its
// typings comes first, each member as the version in MYSQL2_CHECKED_VERSION has it;
// test/driverInternals.test.ts pins every one, so that an upgrade that changes one fails there
// rather than in a user's session.
import type { Socket } from "node:net";
import type { Connection as CoreConnection, ExecuteValues, FieldPacket, Query, ResultSetHeader } from "mysql2";
import mysql from "mysql2/promise";
import { timings } from "../timings";
import type { Cell, ColumnInfo, QueryOutcome, QueryRunSink, QuerySink } from "./engine";
import { backticked } from "./identifiers";
import { cellRow, fieldTypeName, geometryAsBytes, toCells, valueOptions } from "./mysqlTypes";
import { ResultStream } from "./resultStream";
import type { ServerAddress } from "./serverAddress";
import type { EditorRun, PooledConnection, ServerDriver } from "./serverDriver";
import { splitStatements } from "./statements";
import type { TableShape } from "./tableRules";

/** The mysql2 version whose internals this file was checked against. */
export const MYSQL2_CHECKED_VERSION = "3.26.6";

/** mysql2 3.26.6: `connection`, the callback connection under a promise one (typed on pool
 *  connections only), whose queries tell their results as events. */
function coreConnection(connection: mysql.Connection): CoreConnection {
  return (connection as unknown as { connection: CoreConnection }).connection;
}

/** mysql2 3.26.6: `stream`, the socket of a callback connection. Dropping a connection goes
 *  through it: the driver's own destroy only half-closes it, and a run on a server that does not
 *  answer would wait on. */
export function coreSocket(connection: CoreConnection): Socket {
  return (connection as unknown as { stream: Socket }).stream;
}

/** mysql2 3.26.6: a promise pool's "connection" event hands over the callback connection, not
 *  the promise one that the typings name. */
function onPoolConnection(pool: mysql.Pool, listener: (connection: CoreConnection) => void): void {
  pool.on("connection", listener as unknown as (connection: mysql.PoolConnection) => void);
}

/** mysql2 3.26.6: a query reads the server's packets one at a time through `execute`; `next` is
 *  the step that reads the next packet, `row` while the rows of a result come, and the packet that
 *  ends them tells their warnings (`isEOF`, `eofWarningCount`). */
interface PacketReader {
  next: unknown;
  row: unknown;
  execute(packet: { isEOF(): boolean; eofWarningCount(): number } | null, connection: unknown): boolean;
}

/** Tells `count` the warnings of each result that has rows, which the packet that ends them
 *  reports and the driver reads without passing on. (A result without rows tells them in its
 *  header.) */
export function countRowWarnings(query: Query, count: (warnings: number) => void): void {
  const reader = query as unknown as PacketReader;
  const execute = reader.execute.bind(reader);
  reader.execute = (packet, connection) => {
    if (reader.next === reader.row && packet?.isEOF()) count(packet.eofWarningCount());
    return execute(packet, connection);
  };
}

// The driver, on what mysql2 offers.

const POOL_SIZE = 4;

type Row = unknown[];

/** The MySQL and MariaDB driver: every statement names its database, so one pool serves them
 *  all. */
export class MysqlDriver implements ServerDriver<mysql.Pool, mysql.Connection> {
  /** The profile's database, when set: the login must reach it. */
  readonly homeDatabase: string;
  /** Editor connections that a USE in a text run on them may have moved to another database. */
  private readonly mayHaveMoved = new WeakSet<mysql.Connection>();

  constructor(private readonly address: ServerAddress) {
    this.homeDatabase = address.database ?? "";
  }

  /** Several statements in one text are allowed on these connections only (the editor's). */
  async connect(database: string, onEnd: () => void): Promise<mysql.Connection> {
    const connection = await mysql.createConnection({ ...this.config(database), multipleStatements: true });
    connection.on("error", onEnd);
    connection.on("end", onEnd);
    return connection;
  }

  disconnect(connection: mysql.Connection): Promise<void> {
    return connection.end();
  }

  socketOf(connection: mysql.Connection): Socket {
    return coreSocket(coreConnection(connection));
  }

  ping(connection: mysql.Connection): Promise<void> {
    return connection.ping();
  }

  isConnectionLost(error: unknown): boolean {
    return (error as { code?: unknown } | null)?.code === "PROTOCOL_CONNECTION_LOST";
  }

  /** As the driver wrote it. */
  serverError(error: unknown): unknown {
    return error;
  }

  poolKey(): string {
    return "";
  }

  createPool(_database: string, onBreak: () => void, opened: (socket: Socket) => void): mysql.Pool {
    // Idle connections stay open (up to the limit) for a minute, so that paging finds them warm.
    const pool = mysql.createPool({
      ...this.config(),
      connectionLimit: POOL_SIZE,
      maxIdle: POOL_SIZE,
      idleTimeout: 60000,
    });
    onPoolConnection(pool, (connection) => {
      connection.on("error", onBreak);
      opened(coreSocket(connection));
    });
    return pool;
  }

  endPool(pool: mysql.Pool): Promise<void> {
    return pool.end();
  }

  async read(pool: mysql.Pool, sql: string, values: unknown[] = [], shape?: TableShape): Promise<Cell[][]> {
    const geometries = shape?.columns.some((column) => column.geometry);
    const [rows, fields] = await arrayQuery(pool, sql, values, geometries ? geometryAsBytes : undefined);
    return toCells(rows, fields);
  }

  async execute(pool: mysql.Pool, sql: string): Promise<void> {
    await pool.query(sql);
  }

  /** The driver counts matched rows, so an update that changes nothing still counts. */
  async take(pool: mysql.Pool): Promise<PooledConnection> {
    const connection = await pool.getConnection();
    return {
      // Prepared statements send values apart from the text, whatever the SQL mode.
      run: async (sql, values) => {
        const [header] = values
          ? await connection.execute<ResultSetHeader>(sql, values as ExecuteValues[])
          : await connection.query<ResultSetHeader>(sql);
        return header.affectedRows;
      },
      release: () => connection.release(),
    };
  }

  /** On a connection of the pool. A result cannot be left half read: when the reader goes away
   *  the statement is stopped, and the connection goes back to the pool once it has ended. */
  async stream(pool: mysql.Pool, sql: string, sink: QuerySink): Promise<void> {
    const connection = await pool.getConnection();
    const stop = () => void this.interrupt(pool, connection).catch(() => undefined);
    sink.signal.addEventListener("abort", stop);
    try {
      if (!sink.signal.aborted) await streamResults(connection, sql, sink, 0);
    } finally {
      sink.signal.removeEventListener("abort", stop);
      connection.release();
    }
  }

  async query({ connection, database, sql, sink }: EditorRun<mysql.Pool, mysql.Connection>): Promise<QueryOutcome> {
    await this.backInDatabase(connection, database, sql);
    const { affectedRows, warnings } = await streamResults(connection, sql, sink, lastResultIndex(sql));
    if (warnings > 0 && !sink.signal.aborted) await tellWarnings(connection, warnings, sink);
    return { affectedRows };
  }

  /** Stops the statement that the connection's thread runs. */
  async interrupt(pool: mysql.Pool, connection: mysql.Connection): Promise<void> {
    await rawRows(pool, `KILL QUERY ${Number(connection.threadId)}`);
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

  private config(database?: string): mysql.ConnectionOptions {
    return {
      host: this.address.host,
      port: this.address.port,
      user: this.address.user,
      password: this.address.password,
      database: database || undefined,
      charset: "utf8mb4",
      connectTimeout: timings.connectMs(),
      enableKeepAlive: true,
      multipleStatements: false,
      ...valueOptions,
    };
  }
}

/** One statement on the pool, rows as arrays of driver values. */
export async function rawRows(pool: mysql.Pool, sql: string, values: unknown[] = []): Promise<Row[]> {
  return (await arrayQuery(pool, sql, values))[0];
}

/** One statement on a connection taken from the pool and given back, rows as arrays. Not the
 *  pool's own `query`: the results it reads stay alive long enough for the runtime to copy
 *  them between memory spaces, and a 1000-row page then cost twenty times the collection time. */
async function arrayQuery(
  pool: mysql.Pool,
  sql: string,
  values: unknown[],
  typeCast?: typeof geometryAsBytes,
): Promise<[Row[], FieldPacket[]]> {
  const connection = await pool.getConnection();
  try {
    const [rows, fields] = await connection.query({ sql, values, rowsAsArray: true, typeCast });
    return [rows as Row[], fields];
  } finally {
    connection.release();
  }
}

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

function describeFields(fields: FieldPacket[]): ColumnInfo[] {
  return fields.map((f) => ({ name: f.name, type: fieldTypeName(f) }));
}

/** Sends the warnings the server keeps, those of the last statement that had any: an earlier
 *  statement's are gone, since each statement that touches a table clears them, and so are
 *  those past the server's limit (max_error_count). Their count is told instead. */
async function tellWarnings(connection: mysql.Connection, warnings: number, sink: QueryRunSink): Promise<void> {
  let kept: Row[] = [];
  try {
    const [rows] = await connection.query({ sql: "SHOW WARNINGS", rowsAsArray: true });
    kept = rows as Row[];
  } catch {
    // The statements are done: a connection that fails now fails the next run, not this one.
  }
  for (const [level, code, message] of kept) sink.serverMessage(`${String(level)} ${String(code)}: ${String(message)}`);
  const gone = warnings - kept.length;
  if (gone > 0)
    sink.serverMessage(`El servidor ya no conserva ${gone} advertencia${gone === 1 ? "" : "s"} más de esta ejecución.`);
}

/** Runs the text and sends its last result set that has columns; the one numbered `streamed`
 *  is the last statement's. */
async function streamResults(
  connection: mysql.Connection,
  sql: string,
  sink: QuerySink,
  streamed: number | null,
): Promise<QueryOutcome & { warnings: number }> {
  const core = coreConnection(connection);
  const results = new ResultStream<FieldPacket[], Row>(sink, core, { columns: describeFields, cells: cellRow });
  let affectedRows = 0;
  let warnings = 0;
  let index = -1;
  let current: FieldPacket[] | undefined;
  // What a text's results hold is known only as they come.
  const query = core.query({ sql, rowsAsArray: true, typeCast: geometryAsBytes });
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
    core.off("error", fail);
    results.fail(error);
  };
  core.on("error", fail);
  query.on("error", fail);
  query.on("end", () => {
    core.off("error", fail);
    results.end();
  });
  await results.done;
  return { affectedRows, warnings };
}
