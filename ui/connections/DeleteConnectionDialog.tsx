import { Trash2 } from "lucide-preact";
import { Modal } from "../workspace/frame/Modal";
import type { ConnectionProfile } from "../workspace/records";
import { deleteConnection } from "./profileActions";
import { closeDeleteConnection } from "./state";

const deleteQuestion = (name: string) =>
  `¿Quieres eliminar “${name}”? Solo se borrará la configuración guardada en Tolvanex_DB; la base de datos no será modificada.`;

export function DeleteConnectionDialog({ profile }: { profile: ConnectionProfile }) {
  return (
    <Modal class="confirm-modal" title="Eliminar conexión" badge={<Trash2 size={20} />} onClose={closeDeleteConnection}>
      <p>{deleteQuestion(profile.name)}</p>
      <div class="modal-actions">
        <button type="button" onClick={closeDeleteConnection}>
          Cancelar
        </button>
        <button type="button" class="danger-button" onClick={() => deleteConnection(profile)}>
          Eliminar
        </button>
      </div>
    </Modal>
  );
}
