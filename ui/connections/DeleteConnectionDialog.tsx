import { Trash2 } from "lucide-preact";
import { Modal } from "../workspace/frame/Modal";
import type { ConnectionProfile } from "../workspace/records";
import { deleteConnectionTarget } from "../workspace/workspace";
import { deleteConnection } from "./profileActions";

const deleteQuestion = (name: string) =>
  `¿Quieres eliminar “${name}”? Solo se borrará la configuración guardada en Tolvanex_DB; la base de datos no será modificada.`;

export function DeleteConnectionDialog({ profile }: { profile: ConnectionProfile }) {
  const close = () => (deleteConnectionTarget.value = null);
  return (
    <Modal class="confirm-modal" title="Eliminar conexión" badge={<Trash2 size={20} />} onClose={close}>
      <p>{deleteQuestion(profile.name)}</p>
      <div class="modal-actions">
        <button type="button" onClick={close}>
          Cancelar
        </button>
        <button type="button" class="danger-button" onClick={() => deleteConnection(profile)}>
          Eliminar
        </button>
      </div>
    </Modal>
  );
}
