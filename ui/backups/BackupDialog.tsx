import { Database, DatabaseBackup, RefreshCw, Server, Square } from "lucide-preact";
import { Modal } from "../workspace/frame/Modal";
import type { ProfileDatabase } from "../workspace/state";
import { createFromDialog } from "./backups";
import { ProgressBlock } from "./ProgressBlock";
import { repeatedClick, useRunningAttempt } from "./runningAttempt";
import { closeBackupDialog } from "./state";

/** The backup of one database: its target, progress, Stop and "Reintentar". */
export function BackupDialog({ target }: { target: ProfileDatabase }) {
  const attempt = useRunningAttempt();
  const close = () => attempt.cancel(closeBackupDialog);
  return (
    <Modal
      class="backup-modal"
      title="Crear Backup"
      subtitle="Confirma la base de datos que se respaldará."
      badge={<DatabaseBackup size={20} />}
      onClose={close}
    >
      <TargetSummary target={target} />
      <p class="backup-note">
        El respaldo se guardará en la carpeta privada de Tolvanex_DB. La base original no será modificada.
      </p>
      {attempt.phase === "working" && (
        <ProgressBlock progress={attempt.progress} label={attempt.label} name="Avance del backup" />
      )}
      {attempt.phase === "stopped" && (
        <p class="backup-stopped">Backup detenido. No se conservó ningún archivo incompleto.</p>
      )}
      <div class="modal-actions">
        <button type="button" onClick={close}>
          Cancelar
        </button>
        {attempt.phase === "working" ? (
          <button
            key="stop"
            type="button"
            class="danger-button"
            onClick={(event) => repeatedClick(event) || attempt.stop()}
          >
            <Square size={14} />
            Stop
          </button>
        ) : (
          <button
            key="start"
            type="button"
            class="primary"
            disabled={target.profile.status !== "connected"}
            onClick={(event) =>
              repeatedClick(event) ||
              void attempt.start((signal, onProgress) => createFromDialog(target, signal, onProgress))
            }
          >
            {attempt.phase === "stopped" ? <RefreshCw size={14} /> : <DatabaseBackup size={14} />}
            {attempt.phase === "stopped" ? "Reintentar" : "Crear Backup"}
          </button>
        )}
      </div>
    </Modal>
  );
}

/** The profile with its live-session dot and the database, as both dialogs show them. */
export function TargetSummary({ target }: { target: ProfileDatabase }) {
  return (
    <div class="backup-summary">
      <div class="backup-summary-box">
        <Server size={16} />
        <div>
          <small>Conexión activa</small>
          <strong>{target.profile.name}</strong>
        </div>
        <span class="backup-live-dot" />
      </div>
      <div class="backup-summary-box">
        <Database size={16} />
        <div>
          <small>Base de datos seleccionada</small>
          <strong>{target.database}</strong>
        </div>
      </div>
    </div>
  );
}
