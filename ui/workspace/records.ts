// Plain records shared by the whole interface. Field names are also the
// member names of the JSON documents exchanged with the local service.

export type ConnectionKind = "mysql" | "postgres" | "sqlite";
export type ConnectionStatus = "connected" | "disconnected";

export interface SshTunnelSettings {
  enabled: boolean;
  host: string;
  port: number | null;
  username: string;
  privateKeyPath?: string;
}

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

/** One cell as received: null, string, number, boolean, or a JSON object or array. */
export type CellValue = null | string | number | boolean | { [key: string]: unknown } | unknown[];
export type Row = CellValue[];

export interface ColumnInfo {
  name: string;
  type: string;
}

export interface Pagination {
  page: number;
  pageSize: number;
  total: number;
  totalPages: number;
}

export interface ResultSet {
  columns: string[];
  columnTypes: Record<string, string>;
  rows: Row[];
  /** Table pages only; empty when the table has no primary key. */
  primaryKeys?: string[];
  durationMs: number;
  /** Query results only. */
  affectedRows?: number;
  /** Table pages only. */
  pagination?: Pagination;
}

export interface QueryTab {
  key: string;
  title: string;
  connectionId: string | null;
  database: string | null;
  sql: string;
  result: ResultSet | null;
  savedQueryId?: string;
}

export interface TableTab {
  key: string;
  connectionId: string;
  database: string;
  table: string;
  result: ResultSet | null;
  loading: boolean;
}

export interface HistoryEntry {
  id: string;
  sql: string;
  connectionId: string;
  connectionName: string;
  /** Empty when the tab had no database. */
  database: string;
  /** ISO 8601 UTC, taken when the run starts. */
  executedAt: string;
  durationMs: number;
  rows: number;
  affectedRows: number;
  status: "success" | "error";
  message: string;
}

/** Numeric members may arrive as numeric text. */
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

/** The document the service keeps: the profile list and the saved queries. */
export interface AppStateDocument {
  connections: ConnectionProfile[];
  queries: SavedQuery[];
}

export type ViewMode = "query" | "table" | "tables";
export type SortDirection = "asc" | "desc";
export type TableAction = "empty" | "truncate" | "drop";
export type ResultsPaneTab = "results" | "messages" | "history";

export const DEFAULT_QUERY_TAB_KEY = "query-1";

/** The profile list used whenever the stored one is missing or unreadable. */
export function defaultConnections(): ConnectionProfile[] {
  return [{ id: "local", name: "SQLite local", kind: "sqlite", path: "~/datos.db", status: "disconnected" }];
}

/** The only query tab at start. */
export function defaultQueryTab(): QueryTab {
  return {
    key: DEFAULT_QUERY_TAB_KEY,
    title: "consulta.sql",
    connectionId: null,
    database: null,
    sql: "SELECT *\nFROM clientes\nLIMIT 100;",
    result: null,
  };
}

/** A copy of the profile as it is stored or sent: never "connected". */
export function asDisconnected(profile: ConnectionProfile): ConnectionProfile {
  return { ...profile, status: "disconnected" };
}
