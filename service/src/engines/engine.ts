// The one interface every database engine implements. A session owns one Engine; the HTTP
// layer only talks to this interface and never to a driver.
import type {
  Cell,
  ColumnInfo,
  ConnectionKind,
  RestoredDatabase,
  Row,
  SortDirection,
  TableAction,
  TableSummary,
} from "../../../contract/wire";
import type { TunnelSettings } from "../tunnel";

// The wire records that engines answer with, for the modules that work with engines.
export type { Cell, ColumnInfo, RestoredDatabase, TableAction, TableSummary };

/** Where a query run sends its result, the last result set that has columns, as it is read. */
export interface QuerySink {
  /** The columns of that result set: once, before its rows; never when no statement has columns. */
  columns(columns: ColumnInfo[]): void;
  /** A batch of its rows; resolves when the reader is ready for more. */
  rows(batch: Row[]): Promise<void>;
  /** Aborts when the reader has gone away: the run stops and frees its connection. */
  readonly signal: AbortSignal;
}

/** Where an editor run sends its result and the messages that the server sent for it (a
 *  PostgreSQL notice, a MariaDB warning), each as the user reads it, in the order they came. */
export interface QueryRunSink extends QuerySink {
  serverMessage(text: string): void;
}

/** Where a CSV export goes. */
export interface CsvSink {
  /** The header's names: once, before any record. */
  columns(names: string[]): void;
  /** A batch of records, each after a line feed; resolves when the reader is ready for more. */
  records(text: string): Promise<void>;
  /** Aborts when the reader has gone away. */
  readonly signal: AbortSignal;
}

export interface QueryOutcome {
  /** Rows changed by the statements that return no columns. */
  affectedRows: number;
}

export interface RowsPageRequest {
  page: number;
  pageSize: number;
  sort?: { column: string; direction: SortDirection };
}

export interface RowsPage {
  columns: ColumnInfo[];
  rows: Row[];
  primaryKeys: string[];
  total: number;
}

/** What a running backup or restore reports: the share of its own work done (0 to 1) and
 *  what it is doing. `signal` aborts when the client goes away. */
export interface BackupWork {
  signal: AbortSignal;
  progress(done: number, message: string): void;
}

/** Where an SQL dump goes: `write` resolves once the bytes are handed to the file. */
export interface DumpSink extends BackupWork {
  write(chunk: string | Buffer): Promise<void>;
  /** Flushes what was written so far and gives the file's descriptor, so that a dump program
   *  appends the rest itself, without its output passing through the service. */
  descriptor(): Promise<number>;
}

/** What an engine writes for a backup: an SQL dump that it streams, or a copy of its
 *  database file that it writes at `target` itself, leaving nothing else beside it. */
export type BackupSource =
  | { format: "sql"; dump(sink: DumpSink): Promise<void> }
  | { format: "sqlite"; copy(target: string, work: BackupWork): Promise<void> };

/** A restore whose target has been checked, ready to run. A failed or cancelled run leaves
 *  the target as it found it (gone again when the restore created it). */
export interface BackupRestore {
  run(work: BackupWork): Promise<RestoredDatabase>;
}

export interface Engine {
  /** Database names reachable through the session. */
  databases(): Promise<string[]>;
  /** Server version text. */
  version(): Promise<string>;
  /** Runs the whole text (several statements allowed, in order) in `database` (null: the
   *  session's default) on the query editor's connection, sending the last result set that
   *  has columns to `sink`, and the server's messages for the run, also those that came before
   *  a failure. */
  query(database: string | null, sql: string, sink: QueryRunSink): Promise<QueryOutcome>;
  /** Stops the statement that the query editor runs; false when it runs none. The run then
   *  fails with QUERY_CANCELLED and the session stays usable. */
  cancelQuery(): Promise<boolean>;
  tables(database: string): Promise<string[]>;
  tableSummaries(database: string): Promise<TableSummary[]>;
  columns(database: string): Promise<Record<string, ColumnInfo[]>>;
  /** Creates `name` with an auto-increment key "id"; a name that needs quoting is refused. */
  createTable(database: string, name: string): Promise<void>;
  tableAction(database: string, table: string, action: TableAction): Promise<void>;
  rows(database: string, table: string, request: RowsPageRequest): Promise<RowsPage>;
  /** Every row of `table` in the order of its unsorted pages as CSV (contract/csv.ts): the
   *  column names, then the records in batches as `sink` takes them, read through a cursor so
   *  that memory does not grow with the table. Stops, freeing what it holds, when the sink's
   *  signal aborts. */
  exportCsv(database: string, table: string, sink: CsvSink): Promise<void>;
  /** Each of these must touch exactly one row; anything else is an error and, for update and
   *  delete, is rolled back. */
  updateRow(
    database: string,
    table: string,
    keys: Record<string, Cell>,
    changes: Record<string, string>,
  ): Promise<void>;
  insertRow(database: string, table: string, values: Record<string, string>): Promise<void>;
  deleteRow(database: string, table: string, keys: Record<string, Cell>): Promise<void>;
  /** How `database` is backed up, whole and in one consistent snapshot. */
  backup(database: string): BackupSource;
  /** Prepares the restore of `file`, a backup of `database`, into `target`: a new or empty
   *  database of the server, or for SQLite a new file beside the session's file. Refuses a
   *  target that exists and is not empty; `database` itself is never changed. */
  restore(database: string, file: string, target: string): Promise<BackupRestore>;
  /** Resolves (never rejects) when the connection to the server is lost; the session then ends. */
  readonly lost: Promise<void>;
  close(): Promise<void>;
}

/** What a connect or test request carries besides the profile, with secrets already resolved
 *  from the secret store where the request left them empty. */
export interface ConnectSettings {
  kind: ConnectionKind;
  host?: string;
  port?: number | null;
  username?: string;
  database?: string;
  path?: string;
  password: string;
  ssh?: TunnelSettings;
}
