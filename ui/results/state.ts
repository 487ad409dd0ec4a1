// The result on screen and the grid's own state: column widths and their drag, the
// selected record and the page filter, with the operations that write them.

import { computed } from "@preact/signals";
import type { ResultSet } from "../workspace/records";
import { viewMode } from "../workspace/state";
import { readOnly, stateItem } from "../workspace/stateItem";
import { rowsPassingFilter } from "./pageFilter";
import { clampColumnWidth } from "./widths";

export interface ColumnResizeDrag {
  /** "{label}:{column}" */
  widthKey: string;
  startX: number;
  startWidth: number;
}

const state = {
  currentResult: stateItem<ResultSet | null>(() => null),
  /** "{label}:{column}" to a width in px; in memory only. */
  columnWidths: stateItem<Record<string, number>>(() => ({})),
  columnResizeDrag: stateItem<ColumnResizeDrag | null>(() => null),
  /** Index into the rows of `currentResult`, never into the filtered list. */
  selectedRecordIndex: stateItem<number | null>(() => null),
  pageFilter: stateItem<string>(() => ""),
};

export const currentResult = readOnly(state.currentResult);
export const columnWidths = readOnly(state.columnWidths);
export const columnResizeDrag = readOnly(state.columnResizeDrag);
export const selectedRecordIndex = readOnly(state.selectedRecordIndex);
export const pageFilter = readOnly(state.pageFilter);

/** Row indexes the grid draws, in order; null when it draws every row (query mode, or no filter). */
export const visibleRowIndexes = computed<number[] | null>(() => {
  const rows = state.currentResult.value?.rows;
  if (!rows || viewMode.value !== "table") return null;
  return rowsPassingFilter(rows, state.pageFilter.value);
});

/** How many rows the grid draws. */
export const shownRowCount = computed<number>(
  () => visibleRowIndexes.value?.length ?? state.currentResult.value?.rows.length ?? 0,
);

export function showResult(result: ResultSet | null): void {
  state.currentResult.value = result;
}

/** A row click in table mode; null clears the selection. */
export function selectRecord(index: number | null): void {
  state.selectedRecordIndex.value = index;
}

export function setPageFilter(text: string): void {
  state.pageFilter.value = text;
}

export function startColumnResize(widthKey: string, startX: number, startWidth: number): void {
  state.columnResizeDrag.value = { widthKey, startX, startWidth };
}

/** Stores the dragged column's width for the pointer at `x`, within the allowed range. */
export function moveColumnResize(x: number): void {
  const drag = state.columnResizeDrag.value;
  if (!drag) return;
  state.columnWidths.value = { ...state.columnWidths.value, [drag.widthKey]: clampColumnWidth(drag.startWidth + x - drag.startX) };
}

export function endColumnResize(): void {
  state.columnResizeDrag.value = null;
}
