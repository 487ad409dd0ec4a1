import { ChevronDown, ChevronRight, DatabaseBackup, Plus, RefreshCw, RotateCcw, Trash2 } from "lucide-preact";
import { downloadBackup } from "../service/api";
import { expandedSections } from "../tree/state";
import { databaseKey, sectionKey } from "../workspace/keys";
import type { BackupFile } from "../workspace/records";
import type { ProfileDatabase } from "../workspace/state";
import { openBackupDialog, toggleBackupsSection } from "./backups";
import { repeatedClick } from "./runningAttempt";
import { backupInProgress, backupsByDatabase, openDeleteBackup, openRestore } from "./state";

/** "1.50 MB": the size in mebibytes with two decimals. */
export const megabytes = (size: number) => `${(size / 1024 / 1024).toFixed(2)} MB`;

/** The third section of an expanded database node: its backup files. */
export function BackupsSection(target: ProfileDatabase) {
  const { profile, database } = target;
  const key = databaseKey(profile.id, database);
  const open = expandedSections.value.includes(sectionKey(key, "backups"));
  const connected = profile.status === "connected";
  const writing = backupInProgress.value === key;
  const list = backupsByDatabase.value[key];
  return (
    <div class="backups-section">
      <div class="section-heading">
        <button
          type="button"
          class="section-backups"
          aria-expanded={open}
          onClick={() => void toggleBackupsSection(target)}
        >
          {open ? <ChevronDown size={13} /> : <ChevronRight size={13} />}
          <DatabaseBackup size={14} />
          <span>Backups</span>
        </button>
        <button
          type="button"
          class="section-add"
          title={connected ? "Crear backup" : "Conecta la base para crear un backup"}
          disabled={!connected || writing}
          onClick={() => void openBackupDialog(target)}
        >
          {writing ? <RefreshCw size={12} class="spin" /> : <Plus size={12} />}
        </button>
      </div>
      {open && list && (
        <div class="backup-list">
          {list.length === 0 ? (
            <div class="section-empty">Sin backups</div>
          ) : (
            list.map((backup) => <BackupRow key={backup.name} target={target} backup={backup} />)
          )}
        </div>
      )}
    </div>
  );
}

function BackupRow({ target, backup }: { target: ProfileDatabase; backup: BackupFile }) {
  const busy = backupInProgress.value !== null;
  const connected = target.profile.status === "connected";
  return (
    <div class="backup-row">
      <button
        type="button"
        class="backup-file"
        title={`Descargar ${backup.name} · ${megabytes(backup.size)}`}
        onClick={(event) => repeatedClick(event) || downloadBackup(target.profile.id, target.database, backup.name)}
      >
        <DatabaseBackup size={12} />
        <span>{backup.name}</span>
      </button>
      <button
        type="button"
        class="restore-backup"
        title={connected ? `Restaurar ${backup.name}` : "Conecta la base para restaurar un backup"}
        aria-label={`Restaurar ${backup.name}`}
        disabled={busy || !connected}
        onClick={() => openRestore({ ...target, backup })}
      >
        <RotateCcw size={12} />
      </button>
      <button
        type="button"
        class="delete-backup"
        title={`Eliminar ${backup.name}`}
        aria-label={`Eliminar ${backup.name}`}
        disabled={busy}
        onClick={() => openDeleteBackup({ ...target, backup })}
      >
        <Trash2 size={12} />
      </button>
    </div>
  );
}
