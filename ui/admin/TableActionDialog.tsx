import { Trash2 } from "lucide-preact";
import { useState } from "preact/hooks";
import { useFocusOnOpen } from "../connections/focusOnOpen";
import { Modal } from "../workspace/frame/Modal";
import { showError } from "../workspace/state";
import type { TableAction } from "../workspace/records";
import { isActionConfirmed } from "./rules";
import { closeTableAction, runTableAction, type TableActionTarget } from "./state";

const TEXTS: Record<TableAction, { heading: string; detail: string; confirm: string }> = {
  drop: {
    heading: "Eliminar tabla",
    detail: "La estructura y todos sus datos serán eliminados.",
    confirm: "Eliminar definitivamente",
  },
  truncate: {
    heading: "Truncar tabla",
    detail: "Todos los registros serán eliminados y se reiniciará el autoincremento cuando sea compatible.",
    confirm: "Truncar tabla",
  },
  empty: {
    heading: "Vaciar tabla",
    detail: "Todos los registros serán eliminados, pero la estructura permanecerá.",
    confirm: "Vaciar tabla",
  },
};

/** Destroys data only after the table's exact name is typed; closes whatever the outcome. */
export function TableActionDialog({ target }: { target: TableActionTarget }) {
  const [typed, setTyped] = useState("");
  const [busy, setBusy] = useState(false);
  const field = useFocusOnOpen<HTMLInputElement>();
  const texts = TEXTS[target.action];
  const confirmed = isActionConfirmed(typed, target.table);

  const submit = async () => {
    if (!confirmed || busy) return;
    setBusy(true);
    try {
      await runTableAction(target);
    } catch (failure) {
      showError((failure as Error).message);
    }
    closeTableAction();
  };

  return (
    <Modal
      class="confirm-modal table-action-modal"
      title={texts.heading}
      subtitle={texts.detail}
      badge={<Trash2 size={20} />}
      onClose={closeTableAction}
      busy={busy}
      onSubmit={submit}
    >
      <dl class="table-action-location">
        <dt>Conexión</dt>
        <dd>{target.profile.name}</dd>
        <dt>Base de datos</dt>
        <dd>{target.database}</dd>
        <dt>Tabla</dt>
        <dd>{target.table}</dd>
      </dl>
      <label>
        <span>
          Escribe <strong class="confirm-name">{target.table}</strong> para confirmar
        </span>
        <input
          ref={field}
          type="text"
          autoComplete="off"
          autoCapitalize="off"
          spellcheck={false}
          value={typed}
          onInput={(event) => setTyped(event.currentTarget.value)}
        />
      </label>
      <div class="modal-actions">
        <button type="button" disabled={busy} onClick={closeTableAction}>
          Cancelar
        </button>
        <button type="submit" class="danger-button" disabled={!confirmed || busy}>
          <Trash2 size={14} />
          {busy ? "Procesando…" : texts.confirm}
        </button>
      </div>
    </Modal>
  );
}
