// The tables overview of a database.

import type { ProfileDatabase } from "../workspace/state";
import { readOnly, stateItem } from "../workspace/stateItem";

const state = {
  /** Once set, only replaced, never cleared. */
  objectsTarget: stateItem<ProfileDatabase | null>(() => null),
};

export const objectsTarget = readOnly(state.objectsTarget);
