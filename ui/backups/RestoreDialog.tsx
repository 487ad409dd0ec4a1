import { Plus, RefreshCw, RotateCcw, Square } from "lucide-preact";
import { useState } from "preact/hooks";
import { Modal } from "../workspace/frame/Modal";
import { addRestoredProfile, defaultRestoreName, restoreBackup } from "./backups";
import { TargetSummary } from "./BackupDialog";
import { ProgressBlock } from "./ProgressBlock";
import { repeatedClick, useRunningAttempt } from "./runningAttempt";
import { closeRestore, type ProfileBackup } from "./state";

/** Restores a backup into a new database the user names, or for SQLite into a new file beside
 *  the original, which can then become a profile of its own. */
export function RestoreDialog({ target }: { target: ProfileBackup }) {
  const sqlite = target.profile.kind === "sqlite";
  const [name, setName] = useState(() => defaultRestoreName(target.profile, target.database));
  const [restoredPath, setRestoredPath] = useState<string | null>(null);
  const attempt = useRunningAttempt();
  const close = () => attempt.cancel(closeRestore);

  const start = () =>
    attempt.start(async (signal, onProgress) => {
      const restored = await restoreBackup(target, name.trim(), signal, onProgress);
      if (!restored) return false;
      if (restored.path) setRestoredPath(restored.path);
      else closeRestore();
      return true;
    });

  if (restoredPath) {
    return (
      <Modal
        class="backup-modal"
        title="Backup restaurado"
        subtitle={restoredPath}
        badge={<RotateCcw size={20} />}
        onClose={close}
      >
        <p class="backup-note">
          La copia es un archivo nuevo junto a la base original. Puedes agregarla como una conexión más.
        </p>
        <div class="modal-actions">
          <button type="button" onClick={close}>
            Cerrar
          </button>
          <button
            type="button"
            class="primary"
            onClick={() => {
              addRestoredProfile(target.profile, restoredPath);
              close();
            }}
          >
            <Plus size={14} />
            Agregar conexión
          </button>
        </div>
      </Modal>
    );
  }

  const working = attempt.phase === "working";
  return (
    <Modal
      class="backup-modal restore-modal"
      title="Restaurar Backup"
      subtitle={`Restaura “${target.backup.name}” en una base nueva.`}
      badge={<RotateCcw size={20} />}
      onClose={close}
      onSubmit={() => void start()}
    >
      <TargetSummary target={target} />
      <label>
        {sqlite ? "Archivo nuevo, junto al original" : "Base de datos nueva"}
        <input value={name} required disabled={working} onInput={(event) => setName(event.currentTarget.value)} />
      </label>
      <p class="backup-note">
        {sqlite
          ? "El backup se copiará a un archivo nuevo; la base original no será modificada."
          : "Se creará una base nueva con el contenido del backup; la base original no será modificada."}
      </p>
      {working && <ProgressBlock progress={attempt.progress} label={attempt.label} name="Avance de la restauración" />}
      {attempt.phase === "stopped" && (
        <p class="backup-stopped">Restauración detenida. La base nueva no se conservó.</p>
      )}
      <div class="modal-actions">
        <button type="button" onClick={close}>
          Cancelar
        </button>
        {working ? (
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
            type="submit"
            class="primary"
            onClick={(event) => repeatedClick(event) && event.preventDefault()}
          >
            {attempt.phase === "stopped" ? <RefreshCw size={14} /> : <RotateCcw size={14} />}
            {attempt.phase === "stopped" ? "Reintentar" : "Restaurar"}
          </button>
        )}
      </div>
    </Modal>
  );
}
