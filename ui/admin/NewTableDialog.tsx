import { Plus, Table2 } from "lucide-preact";
import { useState } from "preact/hooks";
import { useFocusOnOpen } from "../connections/focusOnOpen";
import { Modal } from "../workspace/frame/Modal";
import { closeNewTableDialog, createTable } from "./state";
import { isValidTableName } from "./rules";

export function NewTableDialog({ database }: { database: string }) {
  const [name, setName] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const field = useFocusOnOpen<HTMLInputElement>();
  const valid = isValidTableName(name);

  const submit = async () => {
    if (!valid || busy) return;
    setBusy(true);
    setError("");
    try {
      await createTable(name.trim());
    } catch (failure) {
      setError((failure as Error).message);
      setBusy(false);
    }
  };

  return (
    <Modal
      class="new-table-modal"
      title="Nueva tabla"
      subtitle={
        <>
          Se creará en la base de datos <strong>{database}</strong>.
        </>
      }
      onClose={closeNewTableDialog}
      busy={busy}
      onSubmit={submit}
    >
      <label>
        Nombre de la tabla
        <input
          ref={field}
          type="text"
          placeholder="mi_nueva_tabla"
          autoComplete="off"
          spellcheck={false}
          value={name}
          onInput={(event) => setName(event.currentTarget.value)}
        />
      </label>
      <div class="info-note">
        <Table2 size={15} />
        <span>
          La tabla comenzará con una columna <strong>id</strong> autoincremental como clave primaria.
        </span>
      </div>
      {name !== "" && !valid && (
        <div class="field-error">
          Usa letras, números y guion bajo; el nombre debe comenzar con una letra o guion bajo.
        </div>
      )}
      {error && <div class="field-error">{error}</div>}
      <div class="modal-actions">
        <button type="button" disabled={busy} onClick={closeNewTableDialog}>
          Cancelar
        </button>
        <button type="submit" class="primary" disabled={!valid || busy}>
          <Plus size={15} />
          {busy ? "Creando…" : "Crear tabla"}
        </button>
      </div>
    </Modal>
  );
}
