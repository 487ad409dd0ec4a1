// The result on screen.

import type { ResultSet } from "../workspace/records";
import { readOnly, stateItem } from "../workspace/stateItem";

const state = {
  currentResult: stateItem<ResultSet | null>(() => null),
};

export const currentResult = readOnly(state.currentResult);
