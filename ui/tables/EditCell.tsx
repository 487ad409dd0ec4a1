import type { Cell } from "../workspace/records";
import { editCell, modifiedCells } from "./state";
import { cellKey } from "./edits";

/** The text an edit input starts from: null as empty, a structure as its JSON text. */
function editableText(value: Cell | undefined): string {
  if (value === null || value === undefined) return "";
  return typeof value === "object" ? JSON.stringify(value) : String(value);
}

/** The input of a non-key cell in edit mode; the grid draws it in place of the cell's text. A
 *  text area of one row, since a text input drops the line breaks of the value it is given. */
export function EditCell({ rowIndex, columnIndex, value }: { rowIndex: number; columnIndex: number; value: Cell }) {
  const edited = modifiedCells.value[cellKey(rowIndex, columnIndex)];
  return (
    <textarea
      rows={1}
      class="cell-input"
      value={edited ?? editableText(value)}
      // Typing into a cell does not select its row.
      onClick={(event) => event.stopPropagation()}
      onInput={(event) => editCell(rowIndex, columnIndex, event.currentTarget.value)}
    />
  );
}
