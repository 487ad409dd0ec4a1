// The table tabs and the pages they show.

import { readOnly, stateItem } from "../workspace/stateItem";

const state = {
  refreshing: stateItem<boolean>(() => false),
  /** "{database}.{table}" of the table last opened or shown; empty before any. */
  activeTableLabel: stateItem<string>(() => ""),
};

export const refreshing = readOnly(state.refreshing);
export const activeTableLabel = readOnly(state.activeTableLabel);
