// The schema caches shared by the database tree and the editor's completion: table names and
// column maps per database key, and the keys whose lists are being read. One request per key
// at a time; a reply is stored under its own key whatever is shown when it arrives.

import { batch, type Signal } from "@preact/signals";
import * as api from "../service/api";
import { databaseKey } from "../workspace/keys";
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

/**
 * Reads one cache entry unless it is cached (an empty one counts) or already being read.
 * Failures are silent and store nothing, so the next call asks again.
 */
async function load<T>(
  key: string,
  cache: Signal<Record<string, T>>,
  loading: Signal<string[]>,
  read: () => Promise<T>,
): Promise<void> {
  if (key in cache.value || loading.value.includes(key)) return;
  loading.value = [...loading.value, key];
  let value: T | undefined;
  try {
    value = await read();
  } catch {
    value = undefined;
  }
  batch(() => {
    if (value !== undefined) cache.value = { ...cache.value, [key]: value };
    loading.value = loading.value.filter((other) => other !== key);
  });
}

export function loadTableNames(connectionId: string, database: string): Promise<void> {
  return load(databaseKey(connectionId, database), state.tablesByDatabase, state.loadingTableLists, () =>
    api.getTableNames(connectionId, database),
  );
}

export function loadColumns(connectionId: string, database: string): Promise<void> {
  return load(databaseKey(connectionId, database), state.columnsByDatabase, state.loadingColumnLists, () =>
    api.getColumns(connectionId, database),
  );
}

/** Replaces the database's list of table names. */
export function storeTableNames(connectionId: string, database: string, names: string[]): void {
  state.tablesByDatabase.value = { ...state.tablesByDatabase.value, [databaseKey(connectionId, database)]: names };
}

/**
 * Reads the database's table names even when cached, marked as loading meanwhile, and stores
 * them. A failure stores nothing and is thrown, for the tree to report. Two reads of one list
 * may overlap: the last reply wins, and the first to end clears the loading mark.
 */
export async function readTableNames(connectionId: string, database: string): Promise<void> {
  const key = databaseKey(connectionId, database);
  if (!state.loadingTableLists.value.includes(key)) state.loadingTableLists.value = [...state.loadingTableLists.value, key];
  try {
    storeTableNames(connectionId, database, await api.getTableNames(connectionId, database));
  } finally {
    state.loadingTableLists.value = state.loadingTableLists.value.filter((other) => other !== key);
  }
}

/**
 * Reads the database's cached lists again, after something may have changed them (a run of the
 * editor); lists never read stay unread. A failure keeps what was there.
 */
export function rereadSchema(connectionId: string, database: string): void {
  const key = databaseKey(connectionId, database);
  if (key in state.tablesByDatabase.value) readTableNames(connectionId, database).catch(() => undefined);
  if (key in state.columnsByDatabase.value) {
    api.getColumns(connectionId, database).then(
      (columns) => (state.columnsByDatabase.value = { ...state.columnsByDatabase.value, [key]: columns }),
      () => undefined,
    );
  }
}

/** Drops every table-name list of the profile: they are read again when next needed. */
export function forgetTableNames(connectionId: string): void {
  const prefix = `${connectionId}:`;
  const lists = state.tablesByDatabase.value;
  if (!Object.keys(lists).some((key) => key.startsWith(prefix))) return;
  state.tablesByDatabase.value = Object.fromEntries(Object.entries(lists).filter(([key]) => !key.startsWith(prefix)));
}
