// What the network engines share: the watch connection that tells whether the server is
// still there, the SSH tunnel that may carry every connection, the pools, the query editor's
// console connections, closing, and the table page and row operations. PostgreSQL and MySQL
// bring their driver, their catalog SQL and their type handling.
import type { Socket } from "node:net";
import { DomainError, notConnected, unavailable } from "../errors";
import { csvRows } from "./csvRows";
import type { Cell, ColumnInfo, CsvSink, Engine, QueryOutcome, QueryRunSink, QuerySink, RowsPage, RowsPageRequest, TableAction } from "./engine";
import { Liveness, type Watch } from "./liveness";
import { QueryRuns } from "./queryRuns";
import type { Carrier, ServerAddress } from "./serverAddress";
import { isSocketFailure } from "./socketFailure";
import { checkNewTableName } from "./tableName";
import {
  deleteStatement,
  exportStatement,
  insertStatement,
  pageStatements,
  requireTable,
  updateStatement,
  type SqlDialect,
  type Statement,
  type TableShape,
} from "./tableRules";

export abstract class ServerEngine<Pool, Connection> implements Engine {
  readonly lost: Promise<void>;
  private readonly liveness: Liveness;
  private readonly pools = new Map<string, Pool>();
  /** One connection per database for the query editor, like a console: a transaction begun
   *  in one run stays open for the next and never leaks into the pooled reads. */
  private readonly consoles = new Map<string, Promise<Connection>>();
  /** Table shapes read from the catalog, so that a page costs no catalog round trip once its
   *  table is known. Dropped by this engine's table operations, by every run of the query
   *  editor (which may change any table), and for a table whose statement the database
   *  refused; a reconnect starts a new engine, and with it an empty cache. */
  private readonly shapes = new Map<string, Promise<TableShape>>();
  private closing: Promise<void> | null = null;
  /** The sockets of every open connection, pooled or not, to be dropped when the server is lost. */
  private readonly sockets = new Set<Socket>();
  /** The query editor's runs in progress. */
  protected readonly runs = new QueryRuns();

  constructor(
    protected readonly address: ServerAddress,
    private readonly carrier?: Carrier,
  ) {
    this.liveness = new Liveness((onBreak) => this.openWatch(onBreak));
    this.lost = this.liveness.lost;
    void carrier?.closed.then(() => this.liveness.declareLost());
    // A lost session lets go of its pools and its tunnel at once, and what still waits on a
    // server that stopped answering fails now rather than never.
    void this.lost.then(() => {
      for (const socket of this.sockets) socket.destroy();
      return this.close();
    });
  }

  // What each driver provides.
  protected abstract readonly dialect: SqlDialect;
  /** Where queries sent without a database run and the watch connection waits; "" leaves
   *  the choice to the server. */
  protected abstract readonly homeDatabase: string;
  /** The longest table name the server keeps whole. */
  protected abstract readonly nameMaxLength: number;
  /** Opens a connection of its own to `database`; `onEnd` runs when it fails or ends. */
  protected abstract connect(database: string, onEnd: () => void): Promise<Connection>;
  protected abstract disconnect(connection: Connection): Promise<void>;
  /** The socket under a connection of `connect`. */
  protected abstract socketOf(connection: Connection): Socket;
  /** Asks the server for a trivial answer on a connection of `connect`. */
  protected abstract ping(connection: Connection): Promise<void>;
  /** Whether `error` is the driver telling that a connection broke under a request. */
  protected abstract isConnectionLost(error: unknown): boolean;
  /** The database's refusal of a request as the user reads it; `typed` is the editor's text,
   *  when the request ran it. As the driver wrote it unless an engine says more. */
  protected serverError(error: unknown, _typed?: string): unknown {
    return error;
  }
  /** A new pool for `database`; `onBreak` runs when one of its connections fails. Each
   *  connection it opens is given to `track`. */
  protected abstract createPool(database: string, onBreak: () => void): Pool;
  protected abstract endPool(pool: Pool): Promise<void>;
  /** Rows of one statement run on the pool of `database`, as cells; `shape` is the table's they
   *  come from, when they come from one. */
  protected abstract read(database: string, sql: string, values?: unknown[], shape?: TableShape): Promise<Cell[][]>;
  /** Runs one statement that returns no rows on the pool of `database`. */
  protected abstract execute(database: string, sql: string): Promise<void>;
  /** Runs one statement on a connection of the pool of `database`, sending its columns and then
   *  its rows to `sink` as they are read; a sink whose signal aborts stops it. */
  protected abstract stream(database: string, sql: string, sink: QuerySink): Promise<void>;
  /** Runs the editor's whole text on its connection to `database` ("" : the server's choice). */
  protected abstract runQuery(database: string, sql: string, sink: QueryRunSink): Promise<QueryOutcome>;
  /** The statement that creates table `name` (already checked) with an auto-increment key "id". */
  protected abstract createTableSql(database: string, name: string): string;
  /** The statement of a table action, which may depend on what the table is (a view…). */
  protected abstract tableActionSql(database: string, table: string, action: TableAction): Promise<string>;
  /** Runs one change in a transaction on the pool, committed only when it touched exactly one row. */
  protected abstract changeOneRow(database: string, statement: Statement): Promise<void>;
  /** A table's columns and primary key from the catalog; no columns when there is no such table. */
  protected abstract readTableShape(database: string, table: string): Promise<TableShape>;
  /** The table as written in SQL. */
  protected abstract tableRef(database: string, table: string): string;

  /** Which pool serves `database`; a driver whose statements name their database serves all
   *  from one. */
  protected poolKey(database: string): string {
    return database;
  }

  protected abstract listDatabases(): Promise<string[]>;
  protected abstract readVersion(): Promise<string>;
  protected abstract listTables(database: string): Promise<string[]>;
  protected abstract readTableSummaries(database: string): ReturnType<Engine["tableSummaries"]>;
  protected abstract readColumns(database: string): ReturnType<Engine["columns"]>;
  abstract backup(...args: Parameters<Engine["backup"]>): ReturnType<Engine["backup"]>;
  abstract restore(...args: Parameters<Engine["restore"]>): ReturnType<Engine["restore"]>;

  /** Opens the watch connection: the login must work before the session exists. */
  async start(): Promise<void> {
    await this.liveness.start();
  }

  close(): Promise<void> {
    return (this.closing ??= this.shutdown());
  }

  cancelQuery(): Promise<boolean> {
    return this.runs.cancel();
  }

  databases(): Promise<string[]> {
    return this.told(this.listDatabases());
  }

  version(): Promise<string> {
    return this.told(this.readVersion());
  }

  tables(database: string): Promise<string[]> {
    return this.told(this.listTables(database));
  }

  tableSummaries(database: string): ReturnType<Engine["tableSummaries"]> {
    return this.told(this.readTableSummaries(database));
  }

  columns(database: string): ReturnType<Engine["columns"]> {
    return this.told(this.readColumns(database));
  }

  async query(database: string | null, sql: string, sink: QueryRunSink): Promise<QueryOutcome> {
    try {
      return await this.told(this.runQuery(database ?? this.homeDatabase, sql, sink), sql);
    } finally {
      this.shapes.clear();
    }
  }

  async createTable(database: string, name: string): Promise<void> {
    checkNewTableName(name, this.nameMaxLength);
    try {
      await this.told(this.execute(database, this.createTableSql(database, name)));
    } finally {
      this.forgetShape(database, name);
    }
  }

  async tableAction(database: string, table: string, action: TableAction): Promise<void> {
    try {
      await this.told(this.tableActionSql(database, table, action).then((sql) => this.execute(database, sql)));
    } finally {
      this.forgetShape(database, table);
    }
  }

  rows(database: string, table: string, request: RowsPageRequest): Promise<RowsPage> {
    return this.withShape(database, table, async (shape) => {
      const { page, count } = pageStatements(this.dialect, this.tableRef(database, table), shape, request, table);
      const [rows, total] = await Promise.all([this.read(database, page, [], shape), this.read(database, count)]);
      return {
        columns: shape.columns.map(({ name, type }) => ({ name, type })),
        rows,
        primaryKeys: shape.primaryKeys,
        total: Number(total[0][0]),
      };
    });
  }

  exportCsv(database: string, table: string, sink: CsvSink): Promise<void> {
    return this.withShape(database, table, (shape) =>
      this.stream(database, exportStatement(this.dialect, this.tableRef(database, table), shape, table), csvRows(sink)),
    );
  }

  updateRow(database: string, table: string, keys: Record<string, Cell>, changes: Record<string, string>): Promise<void> {
    return this.withShape(database, table, (shape) =>
      this.changeOneRow(database, updateStatement(this.dialect, this.tableRef(database, table), shape, keys, changes, table)),
    );
  }

  insertRow(database: string, table: string, values: Record<string, string>): Promise<void> {
    return this.withShape(database, table, (shape) =>
      this.changeOneRow(database, insertStatement(this.dialect, this.tableRef(database, table), shape, values, table)),
    );
  }

  deleteRow(database: string, table: string, keys: Record<string, Cell>): Promise<void> {
    return this.withShape(database, table, (shape) =>
      this.changeOneRow(database, deleteStatement(this.dialect, this.tableRef(database, table), shape, keys)),
    );
  }

  /** Runs `work` with the table's shape, cached. A database that refuses the statement may have
   *  a table that changed elsewhere: the next call reads the catalog again. */
  private async withShape<T>(database: string, table: string, work: (shape: TableShape) => Promise<T>): Promise<T> {
    const key = shapeKey(database, table);
    let shape = this.shapes.get(key);
    if (!shape) {
      shape = this.readTableShape(database, table).then((read) => requireTable(read, table));
      this.shapes.set(key, shape);
    }
    try {
      return await work(await shape);
    } catch (error) {
      if (!(error instanceof DomainError) || error.kind === "not-found") this.forgetShape(database, table, shape);
      throw this.toldAsLost(error);
    }
  }

  /** A connection that broke under a request, or one that could not be opened in a session that
   *  had the server a moment ago (it died, and the watch has not given it up yet), told in the
   *  user's words rather than the driver's; the server's own refusal as `serverError` tells it.
   *  `typed` is the editor's text, when the request ran it. */
  private toldAsLost(error: unknown, typed?: string): unknown {
    return this.isConnectionLost(error) || isSocketFailure(error) ? unavailable(CONNECTION_LOST) : this.serverError(error, typed);
  }

  private async told<T>(work: Promise<T>, typed?: string): Promise<T> {
    try {
      return await work;
    } catch (error) {
      throw this.toldAsLost(error, typed);
    }
  }

  /** Drops the cached shape of one table (only `which`, when given: a newer read stays). */
  private forgetShape(database: string, table: string, which?: Promise<TableShape>): void {
    const key = shapeKey(database, table);
    if (which === undefined || this.shapes.get(key) === which) this.shapes.delete(key);
  }

  /** The pool of `database`, made on first use. */
  protected pool(database: string): Pool {
    const key = this.poolKey(database);
    let pool = this.pools.get(key);
    if (!pool) {
      // A closing engine opens nothing new; the pools it has serve the cancel of its last runs.
      if (this.closing) throw notConnected();
      // An idle connection that breaks may mean the server is gone: check it.
      pool = this.createPool(database, () => this.liveness.suspect());
      this.pools.set(key, pool);
    }
    return pool;
  }

  /** The query editor's connection to `database`, opened on first use and forgotten when it
   *  ends, so that the next run opens a new one. */
  protected editorConnection(database: string): Promise<Connection> {
    if (this.closing) throw notConnected();
    let connection = this.consoles.get(database);
    if (!connection) {
      const forget = () => {
        if (this.consoles.get(database) === opened) this.consoles.delete(database);
      };
      const opened = this.openConnection(database, () => {
        forget();
        this.liveness.suspect();
      });
      opened.catch(forget);
      connection = opened;
      this.consoles.set(database, connection);
    }
    return connection;
  }

  /** Drops the query editor's connection to `database`, for a run that a cancel did not stop:
   *  the next run opens a new one, and the watch checks whether the server is still there. */
  protected abandonEditorConnection(database: string, connection: Connection): void {
    const registered = this.consoles.get(database);
    void registered?.then((current) => {
      if (current === connection && this.consoles.get(database) === registered) this.consoles.delete(database);
    });
    this.destroy(connection);
    this.liveness.suspect();
  }

  /** Counts the socket of a new connection among those a lost server takes down. */
  protected track(socket: Socket): void {
    if (socket.destroyed) return;
    this.sockets.add(socket);
    socket.once("close", () => this.sockets.delete(socket));
  }

  /** Drops a connection at once, without a word to a server that may not answer. */
  private destroy(connection: Connection): void {
    this.socketOf(connection).destroy();
  }

  private async openWatch(onBreak: () => void): Promise<Watch> {
    let closing = false;
    const connection = await this.openConnection(this.homeDatabase, () => {
      if (!closing) onBreak();
    });
    return {
      ping: () => this.ping(connection),
      close: () => {
        closing = true;
        return this.disconnect(connection);
      },
      destroy: () => {
        closing = true;
        this.destroy(connection);
      },
    };
  }

  /** `onEnd` runs at most once, and only for a connection that opened: a failed connect is
   *  the caller's failure, not a sign that the server went away. */
  private async openConnection(database: string, onEnd: () => void): Promise<Connection> {
    let state: "opening" | "open" | "ended" = "opening";
    const connection = await this.connect(database, () => {
      if (state !== "open") return;
      state = "ended";
      onEnd();
    });
    state = "open";
    this.track(this.socketOf(connection));
    return connection;
  }

  private async shutdown(): Promise<void> {
    await this.liveness.stop();
    // The session was replaced ("Refrescar") or ended, not its server: a statement under way
    // ends with its rows before its connection closes, as the drivers of the other engines let
    // it. A lost server's connections are dropped already, and their runs have failed.
    await this.runs.allEnded();
    const consoles = [...this.consoles.values()];
    this.consoles.clear();
    const pools = [...this.pools.values()];
    this.pools.clear();
    await Promise.all([
      ...consoles.map((c) => c.then((connection) => this.disconnect(connection)).catch(() => undefined)),
      ...pools.map((pool) => this.endPool(pool).catch(() => undefined)),
    ]);
    await this.carrier?.close();
  }
}

const CONNECTION_LOST = "Se perdió la conexión con el servidor de la base de datos.";

const shapeKey = (database: string, table: string) => JSON.stringify([database, table]);

/** Each table's columns in the order listed, from (table, column) pairs; built from entries, so
 *  that a table of any name, "__proto__" too, is a member of its own. */
export function columnsByTable(pairs: [string, ColumnInfo][]): Record<string, ColumnInfo[]> {
  const tables = new Map<string, ColumnInfo[]>();
  for (const [table, column] of pairs) {
    const columns = tables.get(table);
    if (columns) columns.push(column);
    else tables.set(table, [column]);
  }
  return Object.fromEntries(tables);
}

/** Opens the engine's first connection; an engine that cannot is closed again. */
export async function started<E extends ServerEngine<unknown, unknown>>(engine: E): Promise<E> {
  try {
    await engine.start();
  } catch (error) {
    await engine.close();
    throw error;
  }
  return engine;
}
