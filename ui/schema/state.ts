// The schema caches shared by the database tree and the editor's completion: table names and
// column maps per database key, and the keys whose lists are being read. A reply is stored
// under its own key whatever is shown when it arrives, unless a newer one is on its way.

import { batch, type Signal } from "@preact/signals";
import * as api from "../service/api";
import { databaseKey } from "../workspace/keys";
import { latestRequests } from "../workspace/latestRequest";
import type { ColumnInfo } from "../workspace/records";
import { readOnly, stateItem } from "../workspace/stateItem";

/** Table name → its columns in order. */
export type ColumnMap = Record<string, ColumnInfo[]>;

const state = {
  /** Database key → table names, in the service's order. */
  tablesByDatabase: stateItem<Record<string, string[]>>(() => ({})),
  loadingTableLists: stateItem<string[]>(() => []),
  /** Database key → its column map; never dropped while the window lives. */
  columnsByDatabase: stateItem<Record<string, ColumnMap>>(() => ({})),
  loadingColumnLists: stateItem<string[]>(() => []),
};

export const tablesByDatabase = readOnly(state.tablesByDatabase);
export const loadingTableLists = readOnly(state.loadingTableLists);
export const columnsByDatabase = readOnly(state.columnsByDatabase);
export const loadingColumnLists = readOnly(state.loadingColumnLists);

/** One of the two caches: its entries, the keys being read, and the order of its reads. */
interface Cache<T> {
  entries: Signal<Record<string, T>>;
  loading: Signal<string[]>;
  reads: (key: string) => () => boolean;
}

const tableNames: Cache<string[]> = {
  entries: state.tablesByDatabase,
  loading: state.loadingTableLists,
  reads: latestRequests(),
};
const columnMaps: Cache<ColumnMap> = {
  entries: state.columnsByDatabase,
  loading: state.loadingColumnLists,
  reads: latestRequests(),
};

/** Stores an entry as the newest: reads of it still under way no longer count, nor mark it loading. */
function put<T>(cache: Cache<T>, key: string, value: T): void {
  cache.reads(key);
  batch(() => {
    cache.entries.value = { ...cache.entries.value, [key]: value };
    cache.loading.value = cache.loading.value.filter((other) => other !== key);
  });
}

/**
 * Reads one entry, cached or not, marked as loading meanwhile. Reads of one entry may overlap
 * (a first load, "Actualizar tablas", a reread after a run): an answer counts only while no
 * newer read or store of the entry has begun, so an older list arriving last is dropped. A
 * failure stores nothing and is thrown.
 */
async function read<T>(cache: Cache<T>, key: string, fetch: () => Promise<T>): Promise<void> {
  const newest = cache.reads(key);
  if (!cache.loading.value.includes(key)) cache.loading.value = [...cache.loading.value, key];
  try {
    const value = await fetch();
    if (newest()) put(cache, key, value);
  } finally {
    if (newest()) cache.loading.value = cache.loading.value.filter((other) => other !== key);
  }
}

/**
 * Reads one entry unless it is cached (an empty one counts) or already being read. Failures
 * are silent and store nothing, so the next call asks again.
 */
function load<T>(cache: Cache<T>, key: string, fetch: () => Promise<T>): Promise<void> {
  if (key in cache.entries.value || cache.loading.value.includes(key)) return Promise.resolve();
  return read(cache, key, fetch).catch(() => undefined);
}

export function loadTableNames(connectionId: string, database: string): Promise<void> {
  return load(tableNames, databaseKey(connectionId, database), () => api.getTableNames(connectionId, database));
}

export function loadColumns(connectionId: string, database: string): Promise<void> {
  return load(columnMaps, databaseKey(connectionId, database), () => api.getColumns(connectionId, database));
}

/** Replaces the database's list of table names. */
export function storeTableNames(connectionId: string, database: string, names: string[]): void {
  put(tableNames, databaseKey(connectionId, database), names);
}

/**
 * Reads the database's table names even when cached, and stores them. A failure stores
 * nothing and is thrown, for the tree to report.
 */
export function readTableNames(connectionId: string, database: string): Promise<void> {
  return read(tableNames, databaseKey(connectionId, database), () => api.getTableNames(connectionId, database));
}

/**
 * Reads the database's cached lists again, after something may have changed them (a run of the
 * editor); lists never read stay unread. A failure keeps what was there.
 */
export function rereadSchema(connectionId: string, database: string): void {
  const key = databaseKey(connectionId, database);
  if (key in state.tablesByDatabase.value) readTableNames(connectionId, database).catch(() => undefined);
  if (key in state.columnsByDatabase.value)
    read(columnMaps, key, () => api.getColumns(connectionId, database)).catch(() => undefined);
}

/** Drops every table-name list of the profile: they are read again when next needed. */
export function forgetTableNames(connectionId: string): void {
  const prefix = `${connectionId}:`;
  const lists = state.tablesByDatabase.value;
  if (!Object.keys(lists).some((key) => key.startsWith(prefix))) return;
  state.tablesByDatabase.value = Object.fromEntries(Object.entries(lists).filter(([key]) => !key.startsWith(prefix)));
}
