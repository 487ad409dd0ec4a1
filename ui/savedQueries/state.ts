// The saved queries, kept like the profile list: replaced, never mutated in place; and the
// targets of the save and delete dialogs.

import { batch } from "@preact/signals";
import { activeQueryTab, linkTabToSavedQuery, unlinkSavedQuery } from "../queries/state";
import type { QueryTab, SavedQuery } from "../workspace/records";
import { showError } from "../workspace/state";
import { dialogTarget, readOnly, stateItem } from "../workspace/stateItem";
import { readStoredQueries } from "../workspace/storage";
import { findMatch } from "./queryNames";

export const NEEDS_DATABASE = "La consulta debe estar asociada a una base de datos.";

const state = {
  /** In order of creation; an update keeps its place. Names need not be unique. */
  savedQueries: stateItem<SavedQuery[]>(readStoredQueries),
};

export const savedQueries = readOnly(state.savedQueries);

/** A copy of the query tab taken when the save dialog opened. */
const saveDialog = dialogTarget<QueryTab>();
export const { target: saveQueryTarget, close: closeSaveQueryDialog } = saveDialog;

/** The saved query whose delete dialog is open. */
export const {
  target: deleteSavedQueryTarget,
  open: openDeleteSavedQuery,
  close: closeDeleteSavedQuery,
} = dialogTarget<SavedQuery>();

/** The list the start-up load settled on. */
export function loadSavedQueries(list: SavedQuery[]): void {
  state.savedQueries.value = list;
}

/** Toolbar "Guardar query" and Ctrl+S in the editor. */
export function openSaveQueryDialog(): void {
  const tab = activeQueryTab.value;
  if (!tab?.connectionId || !tab.database) {
    showError(NEEDS_DATABASE);
    return;
  }
  saveDialog.open({ ...tab });
}

/**
 * Replaces the matched saved query's name and SQL (it keeps its profile, database and place),
 * or appends a new one; then links the tab to it and closes the dialog.
 */
export function saveQuery(tab: QueryTab, name: string): void {
  const { connectionId, database } = tab;
  if (!connectionId || !database) return;
  const match = findMatch(state.savedQueries.value, tab, name);
  const saved: SavedQuery = match
    ? { ...match, name, sql: tab.sql }
    : { id: crypto.randomUUID(), name, connectionId, database, sql: tab.sql };
  batch(() => {
    state.savedQueries.value = match
      ? state.savedQueries.value.map((query) => (query.id === match.id ? saved : query))
      : [...state.savedQueries.value, saved];
    linkTabToSavedQuery(tab.key, saved);
    closeSaveQueryDialog();
  });
}

/** "Eliminar Query": the saved query leaves the list and every tab linked to it. */
export function deleteSavedQuery(query: SavedQuery): void {
  batch(() => {
    state.savedQueries.value = state.savedQueries.value.filter((each) => each.id !== query.id);
    unlinkSavedQuery(query.id);
    closeDeleteSavedQuery();
  });
}
