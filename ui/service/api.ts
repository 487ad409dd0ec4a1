// One request function per operation of the local service. Each returns the
// reply members its callers read, or throws a ServiceError (see errors.ts);
// callers turn a failure into text with failureMessage and their own fallback.

import type {
  AppStateDocument,
  BackupFile,
  BackupsReply,
  CancelReply,
  ColumnInfo,
  ColumnsReply,
  ConnectionProfile,
  ConnectReply,
  ConnectRequest,
  CreateTableRequest,
  DeleteRowRequest,
  EmptyReply,
  InsertRowRequest,
  PasswordRequest,
  PasswordStatusReply,
  PasswordStatusRequest,
  QueryReply,
  QueryRequest,
  Row,
  RowKeys,
  RowsReply,
  SavedQuery,
  SessionsReply,
  SortDirection,
  SshSecretRequest,
  SshSecrets,
  TableAction,
  TableActionRequest,
  TableNamesReply,
  TableSummariesReply,
  TableSummary,
  TestConnectionReply,
  TestConnectionRequest,
  UpdateRowRequest,
} from "../../contract/wire";
import { IncompleteReplyError, ReplyError } from "./errors";
import {
  call,
  errorText,
  isRecord,
  readJson,
  segment,
  send,
  serviceUrl,
  type JsonObject,
  type Unchecked,
} from "./http";
import { readQueryReply, serverMessages } from "./queryReply";

const array = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);
const record = (value: unknown): JsonObject => (isRecord(value) ? value : {});

function requiredArray<Reply>(body: Unchecked<Reply>, member: keyof Reply & string): unknown[] {
  const value = (body as JsonObject)[member];
  if (!Array.isArray(value)) throw new IncompleteReplyError(member);
  return value;
}

function requiredNumber<Reply>(body: Unchecked<Reply>, member: keyof Reply & string): number {
  const value = (body as JsonObject)[member];
  if (typeof value !== "number") throw new IncompleteReplyError(member);
  return value;
}

const number = (value: unknown): number => (typeof value === "number" ? value : 0);

/** A numeric member that is not a number travels as null. */
const numeric = (value: number | null): number | null =>
  typeof value === "number" && Number.isFinite(value) ? value : null;

/** The profile's members in wire order, absent ones left out. */
function profileBody(profile: ConnectionProfile): ConnectionProfile {
  return {
    id: profile.id,
    name: profile.name,
    kind: profile.kind,
    host: profile.host,
    port: profile.port === undefined ? undefined : numeric(profile.port),
    username: profile.username,
    database: profile.database,
    path: profile.path,
    ssh: profile.ssh && { ...profile.ssh, port: numeric(profile.ssh.port) },
    source: profile.source,
    status: profile.status,
  };
}

const databasePath = (id: string, database: string) => `/api/connections/${segment(id)}/databases/${segment(database)}`;

const tablePath = (id: string, database: string, table: string) =>
  `${databasePath(id, database)}/tables/${segment(table)}`;

export const backupsPath = (id: string, database: string) => `${databasePath(id, database)}/backups`;

const backupPath = (id: string, database: string, backup: string) => `${backupsPath(id, database)}/${segment(backup)}`;

// App state, passwords and sessions.

export async function getAppState(): Promise<AppStateDocument> {
  const body = await call<AppStateDocument>("GET", "/api/app-state");
  return {
    connections: array(body.connections).filter(isRecord) as unknown as ConnectionProfile[],
    queries: array(body.queries).filter(isRecord) as unknown as SavedQuery[],
  };
}

/** A 2xx reply counts as done whatever its body; a refusal fails with its `error` text
 *  (ReplyError), a request that gets no reply with TransportError. */
export async function putAppState(document: AppStateDocument): Promise<void> {
  const response = await send("PUT", "/api/app-state", { body: document });
  if (response.ok) return;
  // A refusal's body that is not JSON still says the write failed.
  const body = await readJson(response).catch(() => ({}));
  throw new ReplyError(response.status, errorText(body));
}

/** Profile id → whether the service holds a password for it. */
export async function getPasswordStatus(ids: string[]): Promise<Record<string, boolean>> {
  const body = await call<PasswordStatusReply>("POST", "/api/password-status", {
    body: { ids } satisfies PasswordStatusRequest,
  });
  const passwords = record(body.passwords);
  return Object.fromEntries(Object.entries(passwords).map(([id, stored]) => [id, stored === true]));
}

/** Ids of the profiles with a live session; null when the reply lists none at all. Never cached. */
export async function getSessions(signal?: AbortSignal): Promise<string[] | null> {
  const body = await call<SessionsReply>("GET", "/api/sessions", { cache: "no-store", signal });
  return Array.isArray(body.connectionIds) ? (body.connectionIds as string[]) : null;
}

// Profiles.

/** Opens (or reopens) the profile's session; an empty password means the stored one. */
export async function connect(
  profile: ConnectionProfile,
  password: string,
  savePassword: boolean,
): Promise<ConnectReply> {
  const request = { ...profileBody(profile), password, savePassword } satisfies ConnectRequest;
  const body = await call<ConnectReply>("POST", "/api/connect", { body: request });
  const databases = array(body.databases) as string[];
  return typeof body.warning === "string" && body.warning !== "" ? { databases, warning: body.warning } : { databases };
}

/** Tries the settings; returns the server's version text when it gives one. */
export async function testConnection(
  profile: ConnectionProfile,
  password: string,
  sshSecrets: SshSecrets,
): Promise<string | undefined> {
  const request = { ...profileBody(profile), password, sshSecrets } satisfies TestConnectionRequest;
  const body = await call<TestConnectionReply>("POST", "/api/test-connection", { body: request });
  return typeof body.version === "string" ? body.version : undefined;
}

// The id of these two is normally a UUID, which encoding leaves as is; it is
// encoded all the same so that an id read from storage cannot send a secret
// to another path.

export async function storePassword(id: string, username: string, password: string): Promise<void> {
  await call<EmptyReply>("POST", `/api/connections/${segment(id)}/password`, {
    body: { username, password } satisfies PasswordRequest,
  });
}

export async function storeSshSecret(id: string, username: string, secrets: SshSecrets): Promise<void> {
  await call<EmptyReply>("POST", `/api/connections/${segment(id)}/ssh-secret`, {
    body: { username, ...secrets } satisfies SshSecretRequest,
  });
}

/** Sent and forgotten: the profile leaves the list whatever the service answers. */
export function deleteConnection(id: string): void {
  send("DELETE", `/api/connections/${segment(id)}`).catch(() => undefined);
}

// SQL and schema.

/** Runs the SQL; the reply is parsed in slices as it arrives (see queryReply.ts). */
export async function runQuery(id: string, sql: string, database: string | null): Promise<QueryReply> {
  const body = await call<QueryReply>(
    "POST",
    `/api/connections/${segment(id)}/query`,
    { body: { sql, database } satisfies QueryRequest },
    readQueryReply,
  );
  return {
    columns: requiredArray(body, "columns") as ColumnInfo[],
    rows: requiredArray(body, "rows") as Row[],
    durationMs: number(body.durationMs),
    affectedRows: number(body.affectedRows),
    messages: serverMessages(body),
  };
}

/** Stops the statement that the profile's editor session is running; that run then fails. */
export async function cancelQuery(id: string): Promise<void> {
  await call<CancelReply>("POST", `/api/connections/${segment(id)}/query/cancel`);
}

/** Table names as the service spells them (a PostgreSQL name may carry its schema). */
export async function getTableNames(id: string, database: string): Promise<string[]> {
  const body = await call<TableNamesReply>("GET", `${databasePath(id, database)}/tables`);
  return requiredArray(body, "tables").map((table) => String(record(table).name ?? ""));
}

export async function createTable(id: string, database: string, name: string): Promise<void> {
  await call<EmptyReply>("POST", `${databasePath(id, database)}/tables`, {
    body: { name } satisfies CreateTableRequest,
  });
}

export async function getTableSummaries(id: string, database: string): Promise<TableSummary[]> {
  const body = await call<TableSummariesReply>("GET", `${databasePath(id, database)}/tables/metadata`);
  return array(body.tables) as TableSummary[];
}

/** Table name → its columns in order. */
export async function getColumns(id: string, database: string): Promise<Record<string, ColumnInfo[]>> {
  const body = await call<ColumnsReply>("GET", `${databasePath(id, database)}/columns`);
  if (!isRecord(body.schema)) throw new IncompleteReplyError("schema");
  return body.schema as Record<string, ColumnInfo[]>;
}

export async function runTableAction(id: string, database: string, table: string, action: TableAction): Promise<void> {
  await call<EmptyReply>("POST", `${tablePath(id, database, table)}/action`, {
    body: { action } satisfies TableActionRequest,
  });
}

// Rows.

export interface PageRequest {
  page: number;
  pageSize: number;
  sort?: { column: string; direction: SortDirection } | null;
}

function rowsPath(id: string, database: string, table: string, request: PageRequest): string {
  let query = `?page=${request.page}&pageSize=${request.pageSize}`;
  if (request.sort) query += `&sort=${segment(request.sort.column)}&direction=${request.sort.direction}`;
  return `${tablePath(id, database, table)}/rows${query}`;
}

export async function getRows(id: string, database: string, table: string, request: PageRequest): Promise<RowsReply> {
  const body = await call<RowsReply>("GET", rowsPath(id, database, table, request));
  return {
    columns: requiredArray(body, "columns") as ColumnInfo[],
    rows: requiredArray(body, "rows") as Row[],
    primaryKeys: array(body.primaryKeys) as string[],
    durationMs: number(body.durationMs),
    page: requiredNumber(body, "page"),
    pageSize: requiredNumber(body, "pageSize"),
    total: requiredNumber(body, "total"),
    totalPages: requiredNumber(body, "totalPages"),
  };
}

/** "Exportar CSV completo": points the window at the whole table as CSV, which the service
 *  answers with a download, so the document stays. */
export function downloadTableCsv(id: string, database: string, table: string): void {
  window.location.href = serviceUrl(`${tablePath(id, database, table)}/csv`);
}

export async function updateRow(
  id: string,
  database: string,
  table: string,
  keys: RowKeys,
  changes: Record<string, string>,
): Promise<void> {
  await call<EmptyReply>("PUT", `${tablePath(id, database, table)}/rows`, {
    body: { keys, changes } satisfies UpdateRowRequest,
  });
}

export async function insertRow(
  id: string,
  database: string,
  table: string,
  values: Record<string, string>,
): Promise<void> {
  await call<EmptyReply>("POST", `${tablePath(id, database, table)}/rows`, {
    body: { values } satisfies InsertRowRequest,
  });
}

export async function deleteRow(id: string, database: string, table: string, keys: RowKeys): Promise<void> {
  await call<EmptyReply>("DELETE", `${tablePath(id, database, table)}/rows`, {
    body: { keys } satisfies DeleteRowRequest,
  });
}

// Backups (creation streams its progress: see backupStream.ts).

export async function getBackups(id: string, database: string): Promise<BackupFile[]> {
  const body = await call<BackupsReply>("GET", backupsPath(id, database));
  return array(body.backups) as BackupFile[];
}

/** Points the window at the file; the service answers with a download, so the document stays. */
export function downloadBackup(id: string, database: string, backup: string): void {
  window.location.href = serviceUrl(backupPath(id, database, backup));
}

export async function deleteBackup(id: string, database: string, backup: string): Promise<void> {
  await call<EmptyReply>("DELETE", backupPath(id, database, backup));
}
