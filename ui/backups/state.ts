// The backups of each database and the one being written.

import { readOnly, stateItem } from "../workspace/stateItem";

const state = {
  /** The database key of the backup being written. */
  backupInProgress: stateItem<string | null>(() => null),
};

export const backupInProgress = readOnly(state.backupInProgress);
