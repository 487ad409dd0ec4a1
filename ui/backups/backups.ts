// The backup operations: the Backups section's list, the session check before the dialog,
// creating a backup from its progress stream, deleting a file and restoring one.

import { addProfile, databasesByConnection, markDisconnected, setDatabases } from "../connections/state";
import { deleteBackup as deleteBackupFile, getBackups, getSessions } from "../service/api";
import { createBackupStream, restoreBackupStream, RESTORE_FAILED, type BackupProgress } from "../service/backupStream";
import { failureMessage, isAbortError, ReplyError, TransportError } from "../service/errors";
import { expandSection, toggleSection } from "../tree/state";
import { databaseKey, sectionKey } from "../workspace/keys";
import type { ConnectionProfile, RestoredDatabase } from "../workspace/records";
import { showError, showSuccess, type ProfileDatabase } from "../workspace/state";
import {
  addBackup,
  backupsByDatabase,
  closeBackupDialog,
  closeDeleteBackup,
  removeBackup,
  setBackupInProgress,
  setBackups,
  showBackupDialog,
  type ProfileBackup,
} from "./state";

export const LIST_FAILED = "No se pudieron cargar los backups.";
export const CHECK_FAILED = "No se pudo verificar la conexión. Revisa que Tolvanex_DB esté activo.";
export const NOT_ACTIVE = "La conexión no está activa. Vuelve a conectarla antes de generar el backup.";
export const NOT_CONNECTED = "Conecta la base seleccionada antes de generar un backup.";
export const NO_LONGER_ACTIVE = "La conexión dejó de estar activa. Vuelve a conectarla antes de generar el backup.";
export const CREATE_FAILED = "No se pudo crear el backup.";
export const SERVICE_LOST =
  "Se perdió la comunicación con el servicio local. Abre nuevamente Tolvanex_DB y reconecta la base.";
export const DELETE_FAILED = "No se pudo eliminar el backup.";

/** Opens or closes a database's Backups section; the list is loaded on the first opening. */
export async function toggleBackupsSection({ profile, database }: ProfileDatabase): Promise<void> {
  const key = databaseKey(profile.id, database);
  if (!toggleSection(sectionKey(key, "backups")) || backupsByDatabase.value[key]) return;
  try {
    const list = await getBackups(profile.id, database);
    // A backup written meanwhile, or another opening's answer, has set a list no older than this one.
    if (!backupsByDatabase.value[key]) setBackups(key, list);
  } catch (error) {
    showError(failureMessage(error, LIST_FAILED));
  }
}

/** Asks the service whether the profile's session lives, then opens the backup dialog. */
export async function openBackupDialog({ profile, database }: ProfileDatabase): Promise<void> {
  let ids: string[] | null;
  try {
    ids = await getSessions();
  } catch (error) {
    // A refusal still answers the question: no live session.
    if (!(error instanceof ReplyError)) return showError(CHECK_FAILED);
    ids = null;
  }
  if (ids?.includes(profile.id)) {
    showBackupDialog({ profile: { ...profile, status: "connected" }, database });
    return;
  }
  markDisconnected(profile.id);
  showError(NOT_ACTIVE);
}

/** Creates a backup; true on success. Failures are shown here, an abort is not. */
export async function createBackup(
  profile: ConnectionProfile,
  database: string,
  signal: AbortSignal,
  onProgress: BackupProgress,
): Promise<boolean> {
  if (profile.status !== "connected") {
    showError(NOT_CONNECTED);
    return false;
  }
  const key = databaseKey(profile.id, database);
  setBackupInProgress(key);
  try {
    const ids = await getSessions(signal).catch((error: unknown) => {
      if (isAbortError(error) || error instanceof TransportError) throw error;
      return null;
    });
    if (!ids?.includes(profile.id)) {
      markDisconnected(profile.id);
      showError(NO_LONGER_ACTIVE);
      return false;
    }
    const backup = await createBackupStream(profile.id, database, signal, onProgress);
    if (backupsByDatabase.value[key]) addBackup(key, backup);
    else setBackups(key, await getBackups(profile.id, database).catch(() => [backup]));
    expandSection(sectionKey(key, "backups"));
    showSuccess("Backup realizado", 4000);
    return true;
  } catch (error) {
    showStreamFailure(error, CREATE_FAILED);
    return false;
  } finally {
    setBackupInProgress(null);
  }
}

/** The dialog's create action: on success the dialog closes. */
export async function createFromDialog(
  target: ProfileDatabase,
  signal: AbortSignal,
  onProgress: BackupProgress,
): Promise<boolean> {
  const done = await createBackup(target.profile, target.database, signal, onProgress);
  if (done) closeBackupDialog();
  return done;
}

/** Deletes a backup file; fails with the message to show. A file the service no longer has
 *  (removed outside the app) leaves the list all the same: its row could never be deleted. */
export async function deleteBackup({ profile, database, backup }: ProfileBackup): Promise<void> {
  const key = databaseKey(profile.id, database);
  try {
    await deleteBackupFile(profile.id, database, backup.name);
  } catch (error) {
    if (error instanceof ReplyError && error.status === 404) removeBackup(key, backup.name);
    throw new Error(failureMessage(error, DELETE_FAILED));
  }
  removeBackup(key, backup.name);
}

/** The delete dialog's confirm button: closes the dialog in both outcomes. */
export async function confirmDeleteBackup(target: ProfileBackup): Promise<void> {
  try {
    await deleteBackup(target);
  } catch (error) {
    showError((error as Error).message);
  } finally {
    closeDeleteBackup();
  }
}

/** Restores a backup into `name`; where it went on success, null otherwise (the failure shown
 *  here, an abort not). A new database of the server joins the profile's list. */
export async function restoreBackup(
  { profile, database, backup }: ProfileBackup,
  name: string,
  signal: AbortSignal,
  onProgress: BackupProgress,
): Promise<RestoredDatabase | null> {
  try {
    const restored = await restoreBackupStream(profile.id, database, backup.name, name, signal, onProgress);
    const databases = databasesByConnection.value[profile.id];
    if (!restored.path && databases && !databases.includes(restored.database))
      setDatabases(profile.id, [...databases, restored.database]);
    showSuccess(`Backup restaurado en ${restored.path ? fileName(restored.path) : restored.database}`, 4000);
    return restored;
  } catch (error) {
    showStreamFailure(error, RESTORE_FAILED);
    return null;
  }
}

/** The name a restore offers first: "{database}_restaurada", or for a SQLite file its name
 *  with "_restaurada" before the extension. */
export function defaultRestoreName(profile: ConnectionProfile, database: string): string {
  if (profile.kind !== "sqlite") return `${database}_restaurada`;
  const file = fileName(profile.path ?? "") || "base.db";
  const dot = file.lastIndexOf(".");
  return dot > 0 ? `${file.slice(0, dot)}_restaurada${file.slice(dot)}` : `${file}_restaurada`;
}

/** Adds the file a SQLite restore wrote as a new profile beside the original. */
export function addRestoredProfile(original: ConnectionProfile, path: string): void {
  addProfile({
    id: crypto.randomUUID(),
    name: `${original.name} (restaurada)`,
    kind: "sqlite",
    path,
    status: "disconnected",
  });
}

function fileName(path: string): string {
  return path.slice(path.lastIndexOf("/") + 1);
}

function showStreamFailure(error: unknown, fallback: string): void {
  if (isAbortError(error)) return;
  if (error instanceof TransportError) showError(SERVICE_LOST);
  else showError(failureMessage(error, fallback));
}
