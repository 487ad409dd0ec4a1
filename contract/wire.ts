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

/** What `GET /api/app-state` returns and `PUT /api/app-state` sends (its reply: `EmptyReply`). */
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

// The request bodies and replies of the operations, in the order of the service's routes. An
// operation whose reply the UI does not read answers with an `EmptyReply`; a failure, whatever
// the operation, with an `ErrorReply` and a status outside 200–299.

/** A refused or failed request: `error` is shown to the user as written. */
export interface ErrorReply {
  error: string;
}

export type EmptyReply = Record<string, never>;

/** `POST /api/password-status`: the profiles to ask about. */
export interface PasswordStatusRequest {
  ids: string[];
}

export interface PasswordStatusReply {
  /** Profile id → whether the service holds a password for it. */
  passwords: Record<string, boolean>;
}

/** `GET /api/sessions`. */
export interface SessionsReply {
  /** Ids of the profiles with a live session. */
  connectionIds: string[];
}

/** `POST /api/connect`: the profile, then the password typed (empty: the stored one) and whether
 *  to store it. */
export interface ConnectRequest extends ConnectionProfile {
  password: string;
  savePassword: boolean;
}

export interface ConnectReply {
  databases: string[];
  /** Set when the session is open but a side step failed (the password could not be stored). */
  warning?: string;
}

/** The SSH password and key passphrase typed; an empty one means the stored one. */
export interface SshSecrets {
  password: string;
  passphrase: string;
}

/** `POST /api/test-connection`: the profile as the dialog holds it and the secrets typed. */
export interface TestConnectionRequest extends ConnectionProfile {
  password: string;
  sshSecrets: SshSecrets;
}

export interface TestConnectionReply {
  /** The server's version text. */
  version: string;
}

/** `POST /api/connections/{id}/password`. */
export interface PasswordRequest {
  username: string;
  password: string;
}

/** `POST /api/connections/{id}/ssh-secret`: at least one of the secrets is not empty. */
export interface SshSecretRequest extends SshSecrets {
  username: string;
}

/** `POST /api/connections/{id}/query`. */
export interface QueryRequest {
  sql: string;
  /** null: the session's default. */
  database: string | null;
}

/** The reply of a query run, written one row to a line as the rows are read:
 *    {"columns":[…],"rows":[
 *    [1,"a"],
 *    [2,"b"]
 *    ],"affectedRows":0,"durationMs":12,"messages":["NOTICE: …"]}
 *  with `columns` on the first line, so that the UI parses it in slices. */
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

/** A failed query run: an error reply or, when the run fails after its first rows, a reply
 *  with status 200 that ends with `error` in place of the counts. */
export interface QueryFailure extends ErrorReply, Partial<Pick<QueryReply, "columns" | "rows">> {
  messages?: string[];
}

/** `POST /api/connections/{id}/query/cancel`; a conflict when nothing runs. */
export interface CancelReply {
  cancelled: true;
}

/** `GET …/databases/{db}/tables`: names as the service spells them (a PostgreSQL name may carry
 *  its schema), to be passed back as they are. */
export interface TableNamesReply {
  tables: { name: string }[];
}

/** `POST …/databases/{db}/tables`. */
export interface CreateTableRequest {
  name: string;
}

/** `GET …/databases/{db}/tables/metadata`. */
export interface TableSummariesReply {
  tables: TableSummary[];
}

/** `GET …/databases/{db}/columns`. */
export interface ColumnsReply {
  /** Table name → its columns in order. */
  schema: Record<string, ColumnInfo[]>;
}

/** `POST …/tables/{table}/action`. */
export interface TableActionRequest {
  action: TableAction;
}

/** The reply of a table page read, `GET …/tables/{table}/rows`. */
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

/** Primary-key column → the row's value as received in its page. */
export type RowKeys = Record<string, Cell>;

/** `PUT …/tables/{table}/rows`: one row, by its key. */
export interface UpdateRowRequest {
  keys: RowKeys;
  /** Column → its new text; an emptied cell sends the empty string. */
  changes: Record<string, string>;
}

/** `POST …/tables/{table}/rows`. */
export interface InsertRowRequest {
  /** Column → the text entered; a column left out takes its default. */
  values: Record<string, string>;
}

/** `DELETE …/tables/{table}/rows`. */
export interface DeleteRowRequest {
  keys: RowKeys;
}

/** `GET …/databases/{db}/backups`. */
export interface BackupsReply {
  backups: BackupFile[];
}

/** `POST …/backups/{backup}/restore`: the new database (for SQLite, the new file's name). */
export interface RestoreRequest {
  target: string;
}

/** One line of the streamed reply of a backup or a restore, each ended by a line feed: progress
 *  lines (`progress` in percent, 0 to 100), then one "complete" line, once the result is whole,
 *  with the members of `Done`, or an "error" line. A failure before the first line is an
 *  ordinary error reply. */
export type ProgressLine<Done> =
  | { type: "progress"; progress: number; message: string }
  | ({ type: "complete"; progress: 100; message: string } & Done)
  | { type: "error"; error: string };

/** What the "complete" line of `POST …/databases/{db}/backups` names: the file written. */
export interface BackupDone {
  backup: BackupFile;
}

/** What the "complete" line of a restore names. */
export interface RestoreDone {
  restored: RestoredDatabase;
}
