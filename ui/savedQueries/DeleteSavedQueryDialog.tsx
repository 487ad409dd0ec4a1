import { Trash2 } from "lucide-preact";
import { Modal } from "../workspace/frame/Modal";
import type { SavedQuery } from "../workspace/records";
import { closeDeleteSavedQuery, deleteSavedQuery } from "./state";

/** Removes a saved query after confirmation; Escape leaves it open. */
export function DeleteSavedQueryDialog({ query }: { query: SavedQuery }) {
  return (
    <Modal class="confirm-modal" title="Eliminar Query" badge={<Trash2 size={20} />} onClose={closeDeleteSavedQuery}>
      <p>{`La consulta “${query.name}” se quitará de las consultas guardadas.`}</p>
      <div class="danger-note">
        <Trash2 size={17} />
        Esta acción no elimina ni modifica datos de la base de datos.
      </div>
      <div class="modal-actions">
        <button type="button" onClick={closeDeleteSavedQuery}>
          Cancelar
        </button>
        <button type="button" class="danger-button" onClick={() => deleteSavedQuery(query)}>
          <Trash2 size={15} />
          Eliminar Query
        </button>
      </div>
    </Modal>
  );
}
