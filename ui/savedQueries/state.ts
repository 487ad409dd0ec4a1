// The saved queries, kept like the profile list: replaced, never mutated in place; and the
// save dialog's target.

import { activeQueryTab } from "../queries/state";
import type { QueryTab, SavedQuery } from "../workspace/records";
import { showError } from "../workspace/state";
import { readOnly, stateItem } from "../workspace/stateItem";
import { readStoredQueries } from "../workspace/storage";

export const NEEDS_DATABASE = "La consulta debe estar asociada a una base de datos.";

const state = {
  savedQueries: stateItem<SavedQuery[]>(readStoredQueries),
  /** A copy of the query tab taken when the save dialog opened; the dialog shows while it is set. */
  saveQueryTarget: stateItem<QueryTab | null>(() => null),
};

export const savedQueries = readOnly(state.savedQueries);
export const saveQueryTarget = readOnly(state.saveQueryTarget);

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
  state.saveQueryTarget.value = { ...tab };
}
