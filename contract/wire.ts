// The JSON records that the UI and the private service exchange, written once. Types only:
// both sides import them with `import type`, so nothing of this file reaches a bundle.

export type ConnectionKind = "mysql" | "postgres" | "sqlite";
/** Always "disconnected" in stored copies and in the app-state document. */
export type ConnectionStatus = "connected" | "disconnected";

export interface SshTunnelSettings {
  enabled: boolean;
  host: string;
  port: number | null;
  username: string;
  privateKeyPath?: string;
}

/** One saved connection. Secrets are never members: they live in the system's secret store. */
export interface ConnectionProfile {
  id: string;
  name: string;
  kind: ConnectionKind;
  host?: string;
  /** `null` when the typed port was not a number. */
  port?: number | null;
  username?: string;
  database?: string;
  path?: string;
  ssh?: SshTunnelSettings;
  source?: string;
  status: ConnectionStatus;
}

export interface SavedQuery {
  id: string;
  name: string;
  connectionId: string;
  database: string;
  sql: string;
}

/** What `GET /api/app-state` returns and `PUT /api/app-state` sends. */
export interface AppStateDocument {
  connections: ConnectionProfile[];
  queries: SavedQuery[];
}

/** One cell: numbers that a double cannot hold exactly, dates and binary values ("0x…")
 *  travel as text; JSON columns as objects or arrays. */
export type Cell = null | string | number | boolean | Cell[] | { [key: string]: Cell };
export type Row = Cell[];

export interface ColumnInfo {
  name: string;
  /** The column's type as the engine names it. */
  type: string;
}

/** One table of the tables overview; numeric members may arrive as numeric text. */
export interface TableSummary {
  name: string;
  rows: number | string | null;
  dataLength: number | string | null;
  engine: string | null;
  createdDate: string | null;
  modifiedDate: string | null;
  collation: string | null;
}

export interface BackupFile {
  name: string;
  size: number;
}

/** Where a restore put a backup: a database of the server, or for SQLite a new file. */
export interface RestoredDatabase {
  database: string;
  path?: string;
}

export type TableAction = "empty" | "truncate" | "drop";
export type SortDirection = "asc" | "desc";

/** The reply of a query run. */
export interface QueryReply {
  columns: ColumnInfo[];
  rows: Row[];
  durationMs: number;
  affectedRows: number;
  /** What the database server said during the run (PostgreSQL's notices, MariaDB's warnings),
   *  one text each, in order; absent when it said nothing. A failed run's reply carries them
   *  beside its `error`. */
  messages?: string[];
}

/** The reply of a table page read. */
export interface RowsReply {
  columns: ColumnInfo[];
  rows: Row[];
  /** Empty when the table has none: it is then read only. */
  primaryKeys: string[];
  durationMs: number;
  page: number;
  pageSize: number;
  total: number;
  totalPages: number;
}
