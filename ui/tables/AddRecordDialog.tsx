import { Plus } from "lucide-preact";
import { useState } from "preact/hooks";
import { failureMessage } from "../service/errors";
import { Modal } from "../workspace/frame/Modal";
import { addRecord } from "./editing";
import { addRecordOpen, closeAddRecord, tablePage, tableRequest } from "./state";

/** One field per column of the shown page; empty fields are left to the column's default. */
function AddRecordForm({ table, columns, keys }: { table: string; columns: string[]; keys: string[] }) {
  // A map, so that any column name is a plain key.
  const [values, setValues] = useState(() => new Map<string, string>());
  const [error, setError] = useState("");
  const [adding, setAdding] = useState(false);

  const submit = async () => {
    setAdding(true);
    setError("");
    try {
      // Typed text is sent as it is, untrimmed; empty fields are not members.
      await addRecord(Object.fromEntries([...values].filter(([, text]) => text !== "")));
    } catch (failure) {
      setError(failureMessage(failure, "No se pudo agregar el registro."));
      setAdding(false);
    }
  };

  return (
    <Modal
      class="add-record-modal"
      title="Agregar registro"
      subtitle={
        <>
          Nueva fila en <strong>{table}</strong>. Los campos vacíos usarán su valor predeterminado.
        </>
      }
      onClose={closeAddRecord}
      busy={adding}
      onSubmit={submit}
    >
      <div class="add-record-fields">
        {columns.map((column) => (
          <label key={column}>
            {column}
            {keys.includes(column) && (
              <span class="field-note">Clave primaria; déjalo vacío si es autoincremental</span>
            )}
            <input
              type="text"
              value={values.get(column) ?? ""}
              onInput={(event) => {
                const text = event.currentTarget.value;
                setValues((current) => new Map(current).set(column, text));
              }}
            />
          </label>
        ))}
      </div>
      {error && <div class="field-error">{error}</div>}
      <div class="modal-actions">
        <button type="button" disabled={adding} onClick={closeAddRecord}>
          Cancelar
        </button>
        <button type="submit" class="primary" disabled={adding}>
          <Plus size={15} />
          {adding ? "Agregando…" : "Add Record"}
        </button>
      </div>
    </Modal>
  );
}

/** Shown while `addRecordOpen` is on and a table page is shown; every opening starts empty. */
export function AddRecordDialog() {
  const result = tablePage.value;
  const request = tableRequest.value;
  if (!addRecordOpen.value || !result || !request) return null;
  return <AddRecordForm table={request.table} columns={result.columns} keys={result.primaryKeys ?? []} />;
}
