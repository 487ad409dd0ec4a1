// The backups of each database, the one being written, and the targets of the backup, delete
// and restore dialogs. Lists and maps are replaced, never mutated in place.

import type { ProfileDatabase } from "../workspace/state";
import type { BackupFile } from "../workspace/records";
import { dialogTarget, readOnly, stateItem } from "../workspace/stateItem";

export interface ProfileBackup extends ProfileDatabase {
  backup: BackupFile;
}

const state = {
  /** Database key → its backups in the order received, new ones in front; an entry, even an
   *  empty list, marks the list as loaded. */
  backupsByDatabase: stateItem<Record<string, BackupFile[]>>(() => ({})),
  /** The database key of the backup being written. */
  backupInProgress: stateItem<string | null>(() => null),
};

export const backupsByDatabase = readOnly(state.backupsByDatabase);
export const backupInProgress = readOnly(state.backupInProgress);

/** Shown once the service has said that the profile's session lives (`openBackupDialog`). */
export const {
  target: backupTarget,
  open: showBackupDialog,
  close: closeBackupDialog,
} = dialogTarget<ProfileDatabase>();

export const {
  target: deleteBackupTarget,
  open: openDeleteBackup,
  close: closeDeleteBackup,
} = dialogTarget<ProfileBackup>();

export const { target: restoreTarget, open: openRestore, close: closeRestore } = dialogTarget<ProfileBackup>();

export function setBackups(dbKey: string, list: BackupFile[]): void {
  state.backupsByDatabase.value = { ...state.backupsByDatabase.value, [dbKey]: list };
}

/** Puts a new backup in front of a loaded list, or starts the list with it. */
export function addBackup(dbKey: string, backup: BackupFile): void {
  setBackups(dbKey, [backup, ...(state.backupsByDatabase.value[dbKey] ?? [])]);
}

/** Removes every file of that name; an absent entry becomes an empty list. */
export function removeBackup(dbKey: string, name: string): void {
  setBackups(
    dbKey,
    (state.backupsByDatabase.value[dbKey] ?? []).filter((b) => b.name !== name),
  );
}

export function setBackupInProgress(dbKey: string | null): void {
  state.backupInProgress.value = dbKey;
}
