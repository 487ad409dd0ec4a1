import { useRef, useState } from "preact/hooks";
import { DRAWN_TEXT_MAX, drawnCellText } from "../results/cellText";
import type { EditInputProps } from "../results/ResultGrid";
import type { Cell } from "../workspace/records";
import { editCell, modifiedCells } from "./state";
import { cellKey } from "./edits";

/** The text an edit input starts from: null as empty, a structure as its JSON text. */
function editableText(value: Cell | undefined): string {
  if (value === null || value === undefined) return "";
  return typeof value === "object" ? JSON.stringify(value) : String(value);
}

/** The input of a non-key cell in edit mode; the grid draws it in place of the cell's text. A
 *  text area of one row, since a text input drops the line breaks of the value it is given.
 *  A long value (a megabyte of text) takes the page seconds to lay out in every input in
 *  view, so until the input is focused it holds the cell's drawn text, read only. */
export function EditCell({ rowIndex, columnIndex, column, value }: EditInputProps) {
  const [focused, setFocused] = useState(false);
  const clicked = useRef(false);
  const edited = modifiedCells.value[cellKey(rowIndex, columnIndex)];
  const text = edited ?? editableText(value);
  const preview = !focused && edited === undefined && text.length > DRAWN_TEXT_MAX;
  return (
    <textarea
      rows={1}
      class="cell-input"
      aria-label={column}
      value={preview ? drawnCellText(value) : text}
      readOnly={preview}
      onPointerDown={() => (clicked.current = true)}
      onFocus={(event) => {
        setFocused(true);
        // Reached with Tab, the whole text is selected, so that typing replaces it as in a text
        // input; a click puts the caret where it lands. After the focus has settled: WebKit
        // places a text area's caret once the focus event is over.
        const input = event.currentTarget;
        if (!clicked.current) setTimeout(() => document.activeElement === input && input.select());
        clicked.current = false;
      }}
      onBlur={() => setFocused(false)}
      // Typing into a cell does not select its row.
      onClick={(event) => event.stopPropagation()}
      onInput={(event) => editCell(rowIndex, columnIndex, event.currentTarget.value)}
    />
  );
}
