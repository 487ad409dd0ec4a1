// The table tabs and the pages they show.

import { readOnly, stateItem } from "../workspace/stateItem";

const state = {
  refreshing: stateItem<boolean>(() => false),
};

export const refreshing = readOnly(state.refreshing);
