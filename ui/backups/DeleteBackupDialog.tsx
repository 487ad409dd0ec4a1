import { DatabaseBackup, Trash2 } from "lucide-preact";
import { useState } from "preact/hooks";
import { Modal } from "../workspace/frame/Modal";
import { confirmDeleteBackup } from "./backups";
import { closeDeleteBackup, type ProfileBackup } from "./state";

export function DeleteBackupDialog({ target }: { target: ProfileBackup }) {
  const [busy, setBusy] = useState(false);
  const confirm = async () => {
    setBusy(true);
    await confirmDeleteBackup(target);
  };
  return (
    <Modal
      class="confirm-modal"
      title="Eliminar Backup"
      badge={<Trash2 size={20} />}
      onClose={closeDeleteBackup}
      busy={busy}
    >
      <p>{`¿Quieres eliminar “${target.backup.name}” de la base ${target.database}? El archivo dejará de estar disponible para restauración.`}</p>
      <div class="danger-note">
        <DatabaseBackup size={15} />
        Esta acción elimina únicamente el archivo de respaldo; la base de datos no será modificada.
      </div>
      <div class="modal-actions">
        <button type="button" disabled={busy} onClick={closeDeleteBackup}>
          Cancelar
        </button>
        <button type="button" class="danger-button" disabled={busy} onClick={() => void confirm()}>
          <Trash2 size={14} />
          {busy ? "Eliminando…" : "Eliminar Backup"}
        </button>
      </div>
    </Modal>
  );
}
