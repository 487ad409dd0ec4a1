// Plain records shared by the whole interface. The records exchanged with the local
// service are defined once, in contract/wire.ts, and re-exported here.

import type { ConnectionProfile, Row, SortDirection } from "../../contract/wire";

export type {
  AppStateDocument,
  BackupFile,
  Cell,
  ColumnInfo,
  ConnectionKind,
  ConnectionProfile,
  ConnectionStatus,
  RestoredDatabase,
  Row,
  SavedQuery,
  SortDirection,
  SshTunnelSettings,
  TableAction,
  TableSummary,
} from "../../contract/wire";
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
  /** The text of its "Mensajes" pane, from its last run; absent before its first run. */
  message?: string;
  /** Whether the database server sent messages during its last run (they end `message`). */
  serverSpoke?: boolean;
}

export interface TableSort {
  column: string;
  direction: SortDirection;
}

/** Where a table tab stands: the page asked for or shown last, at its size and sort. */
export interface TablePlace {
  page: number;
  pageSize: number;
  sort: TableSort | null;
}

export interface TableTab {
  key: string;
  connectionId: string;
  database: string;
  table: string;
  /** The last page read; none before the first arrives. */
  result: ResultSet | null;
  loading: boolean;
  /** The sort of the page in `result`, given back when the tab is shown again. */
  sort?: TableSort | null;
  /** Where paging, sorting and reloads go on from while the tab is shown. */
  place: TablePlace;
  /** Opened at a page that has not arrived (or could not be read): its grid is empty meanwhile. */
  blank: boolean;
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

export type ViewMode = "query" | "table" | "tables";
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
