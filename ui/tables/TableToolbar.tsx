import { PenLine, Plus, RefreshCw, Save, Search, Table2, Trash2, X } from "lucide-preact";
import { currentResult, pageFilter, selectedRecordIndex, setPageFilter } from "../results/state";
import { activeTableLabel, deleteRecord, editMode, enterEditMode, endEditing, modifiedCells, openAddRecord, refresh, refreshing, saveEdits, savingEdits } from "./state";

import { shownRowCount } from "../results/state";
import { counterText } from "./paging";

function EditButtons() {
  const count = Object.keys(modifiedCells.value).length;
  const saving = savingEdits.value;
  return (
    <>
      <button type="button" class="save-table-button" disabled={count === 0 || saving} onClick={() => void saveEdits()}>
        <Save size={14} />
        {saving ? "Guardando…" : count > 0 ? `Guardar (${count})` : "Guardar"}
      </button>
      <button type="button" disabled={saving} onClick={endEditing}>
        <X size={14} />
        Cancelar
      </button>
    </>
  );
}

/** Above a table page: its name, the record actions, the refresh, edit mode, the page filter and the counter. */
export function TableToolbar() {
  const result = currentResult.value;
  const keys = result?.primaryKeys ?? [];
  const filter = pageFilter.value;
  return (
    <div class="table-toolbar">
      <Table2 size={16} />
      <strong>{activeTableLabel.value}</strong>
      <button type="button" class="add-record-action" disabled={!result} onClick={openAddRecord}>
        <Plus size={14} />
        Add Record
      </button>
      <button
        type="button"
        class="delete-record-action"
        disabled={selectedRecordIndex.value === null || keys.length === 0}
        onClick={() => void deleteRecord()}
      >
        <Trash2 size={14} />
        Delete Record
      </button>
      <button
        type="button"
        class={refreshing.value ? "refreshing" : undefined}
        disabled={refreshing.value}
        onClick={() => void refresh()}
      >
        <RefreshCw size={14} />
        Actualizar
      </button>
      {editMode.value ? (
        <EditButtons />
      ) : (
        <button type="button" class="edit-table-button" disabled={!result} onClick={enterEditMode}>
          <PenLine size={14} />
          Editar
        </button>
      )}
      <label class="table-row-search">
        <Search size={14} />
        <input
          type="text"
          placeholder="Buscar en esta página"
          value={filter}
          onInput={(event) => setPageFilter(event.currentTarget.value)}
        />
      </label>
      <span class="table-counter">
        {result ? counterText(shownRowCount.value, result.rows.length, filter, keys) : ""}
      </span>
    </div>
  );
}
