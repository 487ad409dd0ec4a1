// The saved queries, kept like the profile list: replaced, never mutated in place.

import type { SavedQuery } from "../workspace/records";
import { readOnly, stateItem } from "../workspace/stateItem";
import { readStoredQueries } from "../workspace/storage";

const state = {
  savedQueries: stateItem<SavedQuery[]>(readStoredQueries),
};

export const savedQueries = readOnly(state.savedQueries);

/** The list the start-up load settled on. */
export function loadSavedQueries(list: SavedQuery[]): void {
  state.savedQueries.value = list;
}
