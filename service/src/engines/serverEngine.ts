// The engine of the network servers, PostgreSQL and MySQL: the watch connection that tells
// whether the server is still there, the SSH tunnel that may carry every connection, the pools,
// the query editor's console connections, closing, the table cache, and the table page and row
// operations. Each server brings a driver (serverDriver.ts), a catalog (catalog.ts) and its
// backup programs; this engine calls on them, and they never call back.
import type { Socket } from "node:net";
import type { DumpConnection } from "../backups/sqlDump";
import { DomainError, notConnected, unavailable } from "../errors";
import { countSmallTables, type Catalog } from "./catalog";
import { csvRows } from "./csvRows";
import type {
  BackupRestore,
  BackupSource,
  Cell,
  CsvSink,
  DumpSink,
  Engine,
  QueryOutcome,
  QueryRunSink,
  RowsPage,
  RowsPageRequest,
  TableAction,
} from "./engine";
import { Liveness, type Watch } from "./liveness";
import { QueryRuns } from "./queryRuns";
import type { Carrier, ServerAddress } from "./serverAddress";
import type { ServerDriver } from "./serverDriver";
import { isSocketFailure } from "./socketFailure";
import { checkNewTableName } from "./tableName";
import {
  checkOneRow,
  deleteStatement,
  exportStatement,
  insertStatement,
  pageStatements,
  requireTable,
  updateStatement,
  type Statement,
  type TableShape,
} from "./tableRules";

/** How a server's databases are backed up and restored, each on connections of its own. */
export interface ServerBackups {
  /** Dumps by the server's own dump program when one fits; false, with nothing written, when
   *  none does. */
  programDump(conn: DumpConnection, sink: DumpSink): Promise<boolean>;
  /** The built-in dump, for when no program fits. */
  builtInDump(conn: DumpConnection, sink: DumpSink): Promise<void>;
  /** Checks the target of a restore by the server's own client program, and prepares it. */
  prepareRestore(conn: DumpConnection, file: string, target: string): Promise<BackupRestore>;
}

/** What one kind of server brings to its engine. */
export interface ServerKind<Pool, Connection> {
  driver: ServerDriver<Pool, Connection>;
  catalog: Catalog<Pool>;
  backups: ServerBackups;
}

/** Opens the engine of a server at `address`: its first connection must work, or it is closed
 *  again. */
export async function openServerEngine<Pool, Connection extends object>(
  address: ServerAddress,
  kind: ServerKind<Pool, Connection>,
  carrier?: Carrier,
): Promise<Engine> {
  const engine = new ServerEngine(address, kind, carrier);
  try {
    await engine.start();
  } catch (error) {
    await engine.close();
    throw error;
  }
  return engine;
}

class ServerEngine<Pool, Connection extends object> implements Engine {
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
  private readonly runs = new QueryRuns();
  private readonly driver: ServerDriver<Pool, Connection>;
  private readonly catalog: Catalog<Pool>;
  private readonly backups: ServerBackups;

  constructor(
    private readonly address: ServerAddress,
    { driver, catalog, backups }: ServerKind<Pool, Connection>,
    private readonly carrier?: Carrier,
  ) {
    this.driver = driver;
    this.catalog = catalog;
    this.backups = backups;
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
    return this.told(() => this.catalog.databases(this.homePool()));
  }

  version(): Promise<string> {
    return this.told(() => this.catalog.version(this.homePool()));
  }

  tables(database: string): Promise<string[]> {
    return this.told(() => this.catalog.tables(this.pool(database), database));
  }

  tableSummaries(database: string): ReturnType<Engine["tableSummaries"]> {
    return this.told(async () => {
      const pool = this.pool(database);
      return countSmallTables(await this.catalog.tableSummaries(pool, database), (sql) => this.driver.read(pool, sql));
    });
  }

  columns(database: string): ReturnType<Engine["columns"]> {
    return this.told(() => this.catalog.columns(this.pool(database), database));
  }

  /** On the editor's connection to the database, which a cancel interrupts from a connection of
   *  the home database's pool. */
  async query(database: string | null, sql: string, sink: QueryRunSink): Promise<QueryOutcome> {
    const db = database ?? this.driver.homeDatabase;
    try {
      return await this.told(async () => {
        const pool = this.pool(db);
        const connection = await this.editorConnection(db);
        return this.runs.run(
          sink,
          async () => this.driver.interrupt(this.homePool(), connection),
          (cancelled) => this.driver.query({ connection, pool, database: db, sql, sink, cancelled }),
          { abandon: () => this.abandonEditorConnection(db, connection), turn: connection },
        );
      }, sql);
    } finally {
      this.shapes.clear();
    }
  }

  async createTable(database: string, name: string): Promise<void> {
    checkNewTableName(name, this.catalog.nameMaxLength);
    try {
      await this.told(() => this.driver.execute(this.pool(database), this.catalog.createTableSql(database, name)));
    } finally {
      this.forgetShape(database, name);
    }
  }

  async tableAction(database: string, table: string, action: TableAction): Promise<void> {
    try {
      await this.told(async () => {
        const pool = this.pool(database);
        await this.driver.execute(pool, await this.catalog.tableActionSql(pool, database, table, action));
      });
    } finally {
      this.forgetShape(database, table);
    }
  }

  rows(database: string, table: string, request: RowsPageRequest): Promise<RowsPage> {
    return this.withShape(database, table, async (shape) => {
      const { page, count } = pageStatements(
        this.catalog.dialect,
        this.catalog.tableRef(database, table),
        shape,
        request,
        table,
      );
      const pool = this.pool(database);
      const [rows, total] = await Promise.all([this.driver.read(pool, page, [], shape), this.driver.read(pool, count)]);
      return {
        columns: shape.columns.map(({ name, type }) => ({ name, type })),
        rows,
        primaryKeys: shape.primaryKeys,
        total: Number(total[0][0]),
      };
    });
  }

  exportCsv(database: string, table: string, sink: CsvSink): Promise<void> {
    return this.withShape(database, table, (shape) => {
      const sql = exportStatement(this.catalog.dialect, this.catalog.tableRef(database, table), shape, table);
      return this.driver.stream(this.pool(database), sql, csvRows(sink));
    });
  }

  updateRow(
    database: string,
    table: string,
    keys: Record<string, Cell>,
    changes: Record<string, string>,
  ): Promise<void> {
    return this.withShape(database, table, (shape) =>
      this.changeOneRow(
        database,
        updateStatement(this.catalog.dialect, this.catalog.tableRef(database, table), shape, keys, changes, table),
      ),
    );
  }

  insertRow(database: string, table: string, values: Record<string, string>): Promise<void> {
    return this.withShape(database, table, (shape) =>
      this.changeOneRow(
        database,
        insertStatement(this.catalog.dialect, this.catalog.tableRef(database, table), shape, values, table),
      ),
    );
  }

  deleteRow(database: string, table: string, keys: Record<string, Cell>): Promise<void> {
    return this.withShape(database, table, (shape) =>
      this.changeOneRow(
        database,
        deleteStatement(this.catalog.dialect, this.catalog.tableRef(database, table), shape, keys),
      ),
    );
  }

  /** A SQL dump on connections of its own, through the same tunnel when there is one: by the
   *  server's own dump program when one fits, else by the built-in dump. */
  backup(database: string): BackupSource {
    const conn = { ...this.address, database };
    return {
      format: "sql",
      dump: async (sink) => {
        if (!(await this.backups.programDump(conn, sink))) await this.backups.builtInDump(conn, sink);
      },
    };
  }

  /** Run by the server's own client program, on connections of its own. */
  restore(database: string, file: string, target: string): Promise<BackupRestore> {
    return this.backups.prepareRestore({ ...this.address, database }, file, target);
  }

  /** Runs one change in a transaction on a connection of the pool, committed only when it
   *  touched exactly one row. */
  private async changeOneRow(database: string, { sql, values }: Statement): Promise<void> {
    const connection = await this.driver.take(this.pool(database));
    try {
      await connection.run("START TRANSACTION");
      try {
        checkOneRow(await connection.run(sql, values));
        await connection.run("COMMIT");
      } catch (error) {
        await connection.run("ROLLBACK").catch(() => undefined);
        throw error;
      }
    } finally {
      connection.release();
    }
  }

  /** Runs `work` with the table's shape, cached. A database that refuses the statement may have
   *  a table that changed elsewhere: the next call reads the catalog again. */
  private async withShape<T>(database: string, table: string, work: (shape: TableShape) => Promise<T>): Promise<T> {
    const key = shapeKey(database, table);
    let shape = this.shapes.get(key);
    if (!shape) {
      shape = this.readShape(database, table);
      this.shapes.set(key, shape);
    }
    try {
      return await work(await shape);
    } catch (error) {
      if (!(error instanceof DomainError) || error.kind === "not-found") this.forgetShape(database, table, shape);
      throw this.toldAsLost(error);
    }
  }

  private async readShape(database: string, table: string): Promise<TableShape> {
    return requireTable(await this.catalog.tableShape(this.pool(database), database, table), table);
  }

  /** A connection that broke under a request, or one that could not be opened in a session that
   *  had the server a moment ago (it died, and the watch has not given it up yet), told in the
   *  user's words rather than the driver's; the server's own refusal as `serverError` tells it.
   *  `typed` is the editor's text, when the request ran it. */
  private toldAsLost(error: unknown, typed?: string): unknown {
    return this.driver.isConnectionLost(error) || isSocketFailure(error)
      ? unavailable(CONNECTION_LOST)
      : this.driver.serverError(error, typed);
  }

  private async told<T>(work: () => Promise<T>, typed?: string): Promise<T> {
    try {
      return await work();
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
  private pool(database: string): Pool {
    const key = this.driver.poolKey(database);
    let pool = this.pools.get(key);
    if (!pool) {
      // A closing engine opens nothing new; the pools it has serve the cancel of its last runs.
      if (this.closing) throw notConnected();
      // An idle connection that breaks may mean the server is gone: check it.
      pool = this.driver.createPool(
        database,
        () => this.liveness.suspect(),
        (socket) => this.track(socket),
      );
      this.pools.set(key, pool);
    }
    return pool;
  }

  private homePool(): Pool {
    return this.pool(this.driver.homeDatabase);
  }

  /** The query editor's connection to `database`, opened on first use and forgotten when it
   *  ends, so that the next run opens a new one. */
  private editorConnection(database: string): Promise<Connection> {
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
  private abandonEditorConnection(database: string, connection: Connection): void {
    const registered = this.consoles.get(database);
    void registered?.then((current) => {
      if (current === connection && this.consoles.get(database) === registered) this.consoles.delete(database);
    });
    this.destroy(connection);
    this.liveness.suspect();
  }

  /** Counts the socket of a new connection among those a lost server takes down. */
  private track(socket: Socket): void {
    if (socket.destroyed) return;
    this.sockets.add(socket);
    socket.once("close", () => this.sockets.delete(socket));
  }

  /** Drops a connection at once, without a word to a server that may not answer. */
  private destroy(connection: Connection): void {
    this.driver.socketOf(connection).destroy();
  }

  private async openWatch(onBreak: () => void): Promise<Watch> {
    let closing = false;
    const connection = await this.openConnection(this.driver.homeDatabase, () => {
      if (!closing) onBreak();
    });
    return {
      ping: () => this.driver.ping(connection),
      close: () => {
        closing = true;
        return this.driver.disconnect(connection);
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
    const connection = await this.driver.connect(database, () => {
      if (state !== "open") return;
      state = "ended";
      onEnd();
    });
    state = "open";
    this.track(this.driver.socketOf(connection));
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
      ...consoles.map((c) => c.then((connection) => this.driver.disconnect(connection)).catch(() => undefined)),
      ...pools.map((pool) => this.driver.endPool(pool).catch(() => undefined)),
    ]);
    await this.carrier?.close();
  }
}

const CONNECTION_LOST = "Se perdió la conexión con el servidor de la base de datos.";

const shapeKey = (database: string, table: string) => JSON.stringify([database, table]);
