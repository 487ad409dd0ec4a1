// The one interface every database engine implements. A session owns one Engine; the HTTP
// layer only talks to this interface and never to a driver.
import type { TunnelSettings } from "../tunnel";

/** A cell as it travels to the UI: numbers that do not fit a double exactly, dates and
 *  binary values arrive here already turned into text. */
export type Cell = null | string | number | boolean | Cell[] | { [key: string]: Cell };

export interface ColumnInfo {
  name: string;
  type: string;
}

export interface QueryResult {
  columns: ColumnInfo[];
  rows: Cell[][];
  affectedRows: number;
}

export interface TableSummary {
  name: string;
  rows: number | string | null;
  dataLength: number | string | null;
  engine: string | null;
  createdDate: string | null;
  modifiedDate: string | null;
  collation: string | null;
}

export interface RowsPageRequest {
  page: number;
  pageSize: number;
  sort?: { column: string; direction: "asc" | "desc" };
}

export interface RowsPage {
  columns: ColumnInfo[];
  rows: Cell[][];
  primaryKeys: string[];
  total: number;
}

export type TableAction = "empty" | "truncate" | "drop";

/** Where an engine writes a backup. `write` resolves once the bytes are handed to the file
 *  (it waits for drain); `signal` aborts when the client goes away. SQLite writes the file
 *  at `filePath` itself with the engine's online backup instead of calling `write`. */
export interface BackupSink {
  filePath: string;
  write(chunk: string | Buffer): Promise<void>;
  progress(percent: number, message: string): void;
  signal: AbortSignal;
}

export interface Engine {
  /** Database names reachable through the session. */
  databases(): Promise<string[]>;
  /** Server version text. */
  version(): Promise<string>;
  /** Runs the whole text (several statements allowed) in `database` (null: the session's default). */
  query(database: string | null, sql: string): Promise<QueryResult>;
  tables(database: string): Promise<string[]>;
  tableSummaries(database: string): Promise<TableSummary[]>;
  columns(database: string): Promise<Record<string, ColumnInfo[]>>;
  /** Creates `name` with an auto-increment key "id"; a name that needs quoting is refused. */
  createTable(database: string, name: string): Promise<void>;
  tableAction(database: string, table: string, action: TableAction): Promise<void>;
  rows(database: string, table: string, request: RowsPageRequest): Promise<RowsPage>;
  /** Each of these must touch exactly one row; anything else is an error and, for update and
   *  delete, is rolled back. */
  updateRow(database: string, table: string, keys: Record<string, Cell>, changes: Record<string, string>): Promise<void>;
  insertRow(database: string, table: string, values: Record<string, string>): Promise<void>;
  deleteRow(database: string, table: string, keys: Record<string, Cell>): Promise<void>;
  /** Full backup of `database`: SQL dump in one consistent snapshot (server engines) or the
   *  online backup (SQLite). */
  backup(database: string, sink: BackupSink): Promise<void>;
  /** Resolves (never rejects) when the connection to the server is lost; the session then ends. */
  readonly lost: Promise<void>;
  close(): Promise<void>;
}

/** What a connect or test request carries besides the profile, with secrets already resolved
 *  from the secret store where the request left them empty. */
export interface ConnectSettings {
  kind: "mysql" | "postgres" | "sqlite";
  host?: string;
  port?: number | null;
  username?: string;
  database?: string;
  path?: string;
  password: string;
  ssh?: TunnelSettings;
}
