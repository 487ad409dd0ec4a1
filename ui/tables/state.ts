// The table tabs and the pages they show.

import { batch } from "@preact/signals";
import { readOnly, stateItem } from "../workspace/stateItem";

export interface TableRequest {
  connectionId: string;
  database: string;
  table: string;
  page: number;
  pageSize: number;
}

const state = {
  refreshing: stateItem<boolean>(() => false),
  /** "{database}.{table}" of the table last opened or shown; empty before any. */
  activeTableLabel: stateItem<string>(() => ""),
  /** The table page last opened or shown; none once a query tab or the Objects tab is shown. */
  tableRequest: stateItem<TableRequest | null>(() => null),
  /** A table page or the tables overview is loading. */
  documentLoading: stateItem<boolean>(() => false),
  editMode: stateItem<boolean>(() => false),
  /** "{rowIndex}:{columnIndex}" to the edited text. */
  modifiedCells: stateItem<Record<string, string>>(() => ({})),
};

export const refreshing = readOnly(state.refreshing);
export const activeTableLabel = readOnly(state.activeTableLabel);
export const tableRequest = readOnly(state.tableRequest);
export const documentLoading = readOnly(state.documentLoading);
export const editMode = readOnly(state.editMode);
export const modifiedCells = readOnly(state.modifiedCells);

export function clearTableRequest(): void {
  state.tableRequest.value = null;
}

/** Leaves the table grid's edit mode, dropping unsaved cell edits. */
export function endEditing(): void {
  batch(() => {
    state.editMode.value = false;
    state.modifiedCells.value = {};
  });
}
