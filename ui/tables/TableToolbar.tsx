import { PenLine, Plus, RefreshCw, Save, Search, Table2, Trash2, X } from "lucide-preact";
import { useRef } from "preact/hooks";
import { refresh, refreshing } from "../refresh/state";
import { Command, useNarrowerThan } from "../workspace/frame/Command";
import { deleteQuestion, deleteRecord, recordToDelete, saveEdits } from "./editing";
import { counterText, saveLabel } from "./paging";
import {
  activeTableLabel,
  editMode,
  endEditing,
  enterEditMode,
  modifiedCells,
  openAddRecord,
  pageFilter,
  savingEdits,
  selectedRecordIndex,
  setPageFilter,
  shownRowCount,
  tablePage,
} from "./state";

// Narrower than this, the buttons' labels would push the table's name and the row counter out of
// the toolbar (it is 1180 px wide in a 1440 px window, 640 px in the smallest), so they show their
// icons alone, with the label as tooltip.
const FULL_LABELS_WIDTH = 1120;

function EditButtons({ narrow }: { narrow: boolean }) {
  const count = Object.keys(modifiedCells.value).length;
  const saving = savingEdits.value;
  // The edits are keyed by the rows of the page shown: while none is (a page loading, or one
  // that could not be read), there is nothing to save them to.
  const shown = tablePage.value !== null;
  return (
    <>
      <Command
        icon={<Save size={14} />}
        label={saveLabel(count, saving)}
        narrow={narrow}
        class="save-table-button"
        disabled={count === 0 || saving || !shown}
        onClick={() => void saveEdits()}
      />
      <Command icon={<X size={14} />} label="Cancelar" narrow={narrow} disabled={saving} onClick={endEditing} />
    </>
  );
}

/** "Delete Record": nothing is sent before the user says yes to the window's own prompt. */
function deleteSelectedRecord(): void {
  const record = recordToDelete();
  if (record && window.confirm(deleteQuestion(record))) void deleteRecord(record);
}

/** Above a table page: its name, the record actions, the refresh, edit mode, the page filter and the counter. */
export function TableToolbar() {
  const toolbar = useRef<HTMLDivElement>(null);
  const narrow = useNarrowerThan(toolbar, FULL_LABELS_WIDTH);
  const result = tablePage.value;
  const keys = result?.primaryKeys ?? [];
  const filter = pageFilter.value;
  return (
    <div class={narrow ? "table-toolbar narrow" : "table-toolbar"} ref={toolbar}>
      <Table2 size={16} />
      <strong>{activeTableLabel.value}</strong>
      <Command
        icon={<Plus size={14} />}
        label="Add Record"
        narrow={narrow}
        class="add-record-action"
        disabled={!result}
        onClick={openAddRecord}
      />
      <Command
        icon={<Trash2 size={14} />}
        label="Delete Record"
        narrow={narrow}
        class="delete-record-action"
        disabled={selectedRecordIndex.value === null || keys.length === 0}
        onClick={deleteSelectedRecord}
      />
      <Command
        icon={<RefreshCw size={14} />}
        label="Actualizar"
        narrow={narrow}
        class={refreshing.value ? "refreshing" : undefined}
        disabled={refreshing.value}
        onClick={() => void refresh()}
      />
      {editMode.value ? (
        <EditButtons narrow={narrow} />
      ) : (
        <Command
          icon={<PenLine size={14} />}
          label="Editar"
          narrow={narrow}
          class="edit-table-button"
          disabled={!result}
          onClick={enterEditMode}
        />
      )}
      <label class="table-row-search">
        <Search size={14} />
        <input
          type="text"
          placeholder="Buscar en esta página"
          aria-label="Buscar en esta página"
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
