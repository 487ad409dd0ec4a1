// The result on screen, which follows from the shown document, and the grid's own state:
// column widths and their drag, with the operations that write them.

import { computed } from "@preact/signals";
import { activeQueryTab } from "../queries/state";
import { tablePage } from "../tables/state";
import type { ResultSet } from "../workspace/records";
import { viewMode } from "../workspace/state";
import { readOnly, stateItem } from "../workspace/stateItem";
import { clampColumnWidth } from "./widths";

export interface ColumnResizeDrag {
  /** "{label}:{column}" */
  widthKey: string;
  startX: number;
  startWidth: number;
}

const state = {
  /** "{label}:{column}" to a width in px; in memory only. */
  columnWidths: stateItem<Record<string, number>>(() => ({})),
  columnResizeDrag: stateItem<ColumnResizeDrag | null>(() => null),
};

export const columnWidths = readOnly(state.columnWidths);
export const columnResizeDrag = readOnly(state.columnResizeDrag);

/** The shown query tab's last result, or the page the shown table tab draws; none else. A reply
 *  stored in a tab that is not shown leaves it as it is. */
export const currentResult = computed<ResultSet | null>(() =>
  viewMode.value === "query" ? (activeQueryTab.value?.result ?? null) : tablePage.value,
);

export function startColumnResize(widthKey: string, startX: number, startWidth: number): void {
  state.columnResizeDrag.value = { widthKey, startX, startWidth };
}

/** Stores the dragged column's width for the pointer at `x`, within the allowed range. */
export function moveColumnResize(x: number): void {
  const drag = state.columnResizeDrag.value;
  if (!drag) return;
  state.columnWidths.value = {
    ...state.columnWidths.value,
    [drag.widthKey]: clampColumnWidth(drag.startWidth + x - drag.startX),
  };
}

export function endColumnResize(): void {
  state.columnResizeDrag.value = null;
}
