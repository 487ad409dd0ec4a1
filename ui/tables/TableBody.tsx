import { RefreshCw } from "lucide-preact";
import { ResultGrid } from "../results/ResultGrid";
import { EditCell } from "./EditCell";
import {
  activeTableLabel,
  documentLoading,
  editMode,
  modifiedCells,
  selectedRecordIndex,
  selectRecord,
  tablePage,
  tableSort,
  toggleSort,
  visibleRowIndexes,
} from "./state";

/** While the shown tab's page is read: the turning icon over "Cargando {label}". */
function TableLoading() {
  if (!documentLoading.value) return null;
  return (
    <div class="empty table-loading">
      <RefreshCw size={34} class="spin" />
      <h2>{`Cargando ${activeTableLabel.value}`}</h2>
    </div>
  );
}

/** A table page's body: the loading state, then the grid with the page's filtered rows, its
 *  selection, sort and edit inputs. */
export function TableBody() {
  return (
    <>
      <TableLoading />
      <ResultGrid
        result={tablePage.value}
        widthLabel={activeTableLabel.value}
        page={{
          rows: visibleRowIndexes.value,
          selected: selectedRecordIndex.value,
          onSelect: selectRecord,
          sort: tableSort.value,
          onSort: (column) => void toggleSort(column),
          edit: { editMode: editMode.value, modifiedCells: modifiedCells.value, Input: EditCell },
        }}
      />
    </>
  );
}
