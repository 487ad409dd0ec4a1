// What a network engine needs of its database driver. The shared engine (serverEngine.ts) owns
// the life of every connection and pool: it decides when they open, serve and close, and hands
// each hook the pool or connection to work on. A hook does its one job on what it is given and
// never calls back into the engine.
import type { Socket } from "node:net";
import type { Cell, QueryOutcome, QueryRunSink, QuerySink } from "./engine";
import type { TableShape } from "./tableRules";

/** A run of the query editor's whole text on its connection to `database`. */
export interface EditorRun<Pool, Connection> {
  connection: Connection;
  /** The pool of the same database, for what the run needs to ask the catalog. */
  pool: Pool;
  database: string;
  sql: string;
  sink: QueryRunSink;
  /** Aborts when the run is cancelled. */
  cancelled: AbortSignal;
}

/** A connection taken from a pool for statements that must share it, a transaction's. */
export interface PooledConnection {
  /** Runs one statement, with `values` as its parameters when given, and tells how many rows it
   *  changed. */
  run(sql: string, values?: unknown[]): Promise<number>;
  /** Gives the connection back to its pool. */
  release(): void;
}

export interface ServerDriver<Pool, Connection> {
  /** Where queries sent without a database run and the watch connection waits; "" leaves the
   *  choice to the server. */
  readonly homeDatabase: string;

  /** Opens a connection of its own to `database`; `onEnd` runs when it fails or ends. */
  connect(database: string, onEnd: () => void): Promise<Connection>;
  /** Says goodbye to the server and closes. */
  disconnect(connection: Connection): Promise<void>;
  /** The socket under a connection of `connect`, to drop it at once. */
  socketOf(connection: Connection): Socket;
  /** Asks the server for a trivial answer on a connection of `connect`. */
  ping(connection: Connection): Promise<void>;
  /** Whether `error` is the driver telling that a connection broke under a request. */
  isConnectionLost(error: unknown): boolean;
  /** The database's refusal of a request as the user reads it; `typed` is the editor's text,
   *  when the request ran it. */
  serverError(error: unknown, typed?: string): unknown;

  /** Which pool serves `database`: a driver whose statements name their database serves all
   *  from one. */
  poolKey(database: string): string;
  /** A new pool for `database`; `onBreak` runs when one of its connections fails, and `opened` is
   *  given the socket of each connection it opens. */
  createPool(database: string, onBreak: () => void, opened: (socket: Socket) => void): Pool;
  endPool(pool: Pool): Promise<void>;

  /** Rows of one statement, as cells; `shape` is the table's they come from, when they come
   *  from one. */
  read(pool: Pool, sql: string, values?: unknown[], shape?: TableShape): Promise<Cell[][]>;
  /** Runs one statement that returns no rows. */
  execute(pool: Pool, sql: string): Promise<void>;
  /** A connection of the pool, for a transaction. */
  take(pool: Pool): Promise<PooledConnection>;
  /** Runs one statement, sending its columns and then its rows to `sink` as they are read; a
   *  sink whose signal aborts stops it. */
  stream(pool: Pool, sql: string, sink: QuerySink): Promise<void>;
  /** Runs the editor's whole text (several statements allowed), sending the last result set
   *  that has columns to the sink, and the server's messages for the run. */
  query(run: EditorRun<Pool, Connection>): Promise<QueryOutcome>;
  /** Stops the statement that `connection` runs, from a connection of `pool`. */
  interrupt(pool: Pool, connection: Connection): Promise<void>;
}
