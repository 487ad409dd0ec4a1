import { RefreshCw } from "lucide-preact";
import { ResultGrid } from "../results/ResultGrid";
import { activeDocumentKey } from "../workspace/state";
import { EditCell } from "./EditCell";
import { activeTableLabel, editMode, modifiedCells, tableSort, tableTabs, toggleSort } from "./state";

/** While the shown tab's page is read: the turning icon over "Cargando {label}". */
function TableLoading() {
  const tab = tableTabs.value.find((t) => t.key === activeDocumentKey.value);
  if (!tab?.loading) return null;
  return (
    <div class="empty table-loading">
      <RefreshCw size={34} class="spin" />
      <h2>{`Cargando ${activeTableLabel.value}`}</h2>
    </div>
  );
}

/** A table page's body: the loading state, then the grid with its sort and edit inputs. */
export function TableBody() {
  return (
    <>
      <TableLoading />
      <ResultGrid
        sort={tableSort.value}
        onSort={(column) => void toggleSort(column)}
        edit={{ editMode: editMode.value, modifiedCells: modifiedCells.value, Input: EditCell }}
      />
    </>
  );
}
