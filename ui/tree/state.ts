// The database nodes of the tree: their expansion and Tables sections, the table menu, and
// the sidebar search that narrows the tree to what matches.

import { batch, computed } from "@preact/signals";
import { closeConnectionMenu, connections, databasesByConnection } from "../connections/state";
import { activateDatabaseInQueryTab } from "../queries/state";
import { loadingTableLists, readTableNames, tablesByDatabase } from "../schema/state";
import { failureMessage } from "../service/errors";
import { TABLE_MENU_SIZE, menuPosition } from "../workspace/frame/menuPosition";
import { databaseKey } from "../workspace/keys";
import type { ConnectionProfile } from "../workspace/records";
import { selectConnection, selectDatabase, showError, showSuccess, type ProfileTable } from "../workspace/state";
import { dialogTarget, readOnly, stateItem } from "../workspace/stateItem";
import { matchTree } from "./search";

export interface TableMenu extends ProfileTable {
  x: number;
  y: number;
}

const state = {
  expandedDatabaseKeys: stateItem<string[]>(() => []),
  /** The section key of every open Queries or Backups section of a database node. */
  expandedSections: stateItem<string[]>(() => []),
  /** Database keys whose "Tables" section is open. */
  expandedTableSections: stateItem<string[]>(() => []),
  /** The text of the sidebar's search box. */
  searchText: stateItem<string>(() => ""),
};

export const expandedDatabaseKeys = readOnly(state.expandedDatabaseKeys);
export const expandedTableSections = readOnly(state.expandedTableSections);
export const expandedSections = readOnly(state.expandedSections);
export const searchText = readOnly(state.searchText);

const menu = dialogTarget<TableMenu>();
export const { target: tableMenu, close: closeTableMenu } = menu;

const toggled = (keys: string[], key: string) => (keys.includes(key) ? keys.filter((k) => k !== key) : [...keys, key]);

/** The chevron: selects the profile and opens or closes the node. */
export function toggleDatabaseNode(profile: ConnectionProfile, database: string): void {
  batch(() => {
    selectConnection(profile.id);
    state.expandedDatabaseKeys.value = toggled(state.expandedDatabaseKeys.value, databaseKey(profile.id, database));
  });
}

/** Double-click on the name: selects and opens the node, and gives the database to the shown query tab. */
export function activateDatabase(profile: ConnectionProfile, database: string): void {
  const key = databaseKey(profile.id, database);
  batch(() => {
    selectDatabase(profile.id, key);
    const keys = state.expandedDatabaseKeys.value;
    if (!keys.includes(key)) state.expandedDatabaseKeys.value = [...keys, key];
    activateDatabaseInQueryTab(profile.id, database);
  });
}

/** Opens or closes a Queries or Backups section; true when it is open afterwards. */
export function toggleSection(key: string): boolean {
  const open = state.expandedSections.value.includes(key);
  state.expandedSections.value = toggled(state.expandedSections.value, key);
  return !open;
}

export function expandSection(key: string): void {
  if (!state.expandedSections.value.includes(key))
    state.expandedSections.value = [...state.expandedSections.value, key];
}

/** Opens or closes the Tables section; the first opening loads the names. */
export function toggleTablesSection(profile: ConnectionProfile, database: string): void {
  const key = databaseKey(profile.id, database);
  const opening = !state.expandedTableSections.value.includes(key);
  batch(() => {
    selectConnection(profile.id);
    state.expandedTableSections.value = toggled(state.expandedTableSections.value, key);
  });
  if (opening && !(key in tablesByDatabase.value)) readSectionNames(profile, database);
}

/** The profile's open Tables sections whose names were dropped (by a refresh) read them again:
 *  an open section would otherwise list nothing until closed and opened. */
export function rereadOpenTableSections(profile: ConnectionProfile): void {
  const prefix = databaseKey(profile.id, "");
  for (const key of state.expandedTableSections.value) {
    if (key.startsWith(prefix) && !(key in tablesByDatabase.value) && !loadingTableLists.value.includes(key)) {
      readSectionNames(profile, key.slice(prefix.length));
    }
  }
}

function readSectionNames(profile: ConnectionProfile, database: string): void {
  readTableNames(profile.id, database).catch((error) =>
    showError(failureMessage(error, "No se pudieron cargar las tablas.")),
  );
}

/** "Actualizar tablas", and after a table is dropped. An open or closed section stays so. */
export async function refreshTableList(profile: ConnectionProfile, database: string): Promise<void> {
  try {
    await readTableNames(profile.id, database);
  } catch (error) {
    showError(failureMessage(error, "No se pudieron actualizar las tablas."));
    return;
  }
  showSuccess("Lista de tablas actualizada", 3000);
}

/** The context gesture on a table node: its menu at the pointer, kept inside the window. */
export function openTableMenu(
  profile: ConnectionProfile,
  database: string,
  table: string,
  pointerX: number,
  pointerY: number,
): void {
  const { x, y } = menuPosition(pointerX, pointerY, TABLE_MENU_SIZE);
  batch(() => {
    selectConnection(profile.id);
    closeConnectionMenu();
    menu.open({ x, y, profile, database, table });
  });
}

export function setSearchText(text: string): void {
  state.searchText.value = text;
}

/** What the tree shows for the search; null while the box is empty. */
export const treeMatches = computed(() =>
  matchTree(state.searchText.value, {
    connections: connections.value,
    databasesByConnection: databasesByConnection.value,
    tablesByDatabase: tablesByDatabase.value,
  }),
);
