// Table tabs and the page each one shows: opening, paging and sorting, the page filter and the
// selected row, and the state of record editing (the edits' writes to the service are in
// editing.ts). The table request and the shown page are derived from the shown document and the
// tabs; one rule below says what a change of document does to the rest.

import { batch, computed } from "@preact/signals";
import type { RowsReply } from "../../contract/wire";
import { connections } from "../connections/state";
import { objectsTarget, overviewLoading, showTablesOverview } from "../overview/state";
import { showQueryTab } from "../queries/state";
import { rowsPassingFilter } from "../results/pageFilter";
import * as api from "../service/api";
import { failureMessage } from "../service/errors";
import { tableKey } from "../workspace/keys";
import { latestRequests } from "../workspace/latestRequest";
import type { ConnectionProfile, ResultSet, TablePlace, TableSort, TableTab } from "../workspace/records";
import {
  activeDocumentKey,
  onDocumentShown,
  selectConnection,
  showDocument,
  showError,
  viewMode,
} from "../workspace/state";
import { dialogTarget, readOnly, stateItem } from "../workspace/stateItem";
import { cellKey } from "./edits";
import { DEFAULT_PAGE_SIZE, clampPage, nextSort } from "./paging";

/** The page of a table last opened or shown. */
export interface TableRequest {
  connectionId: string;
  database: string;
  table: string;
  page: number;
  pageSize: number;
}

const state = {
  /** In the order of first opening. */
  tableTabs: stateItem<TableTab[]>(() => []),
  /** "{database}.{table}" of the table last opened or shown; empty before any. */
  activeTableLabel: stateItem<string>(() => ""),
  /** The key of the tab that `tableRequest` names. */
  requestTableKey: stateItem<string | null>(() => null),
  /** Index into the rows of the shown page, never into the filtered list. */
  selectedRecordIndex: stateItem<number | null>(() => null),
  pageFilter: stateItem<string>(() => ""),
  editMode: stateItem<boolean>(() => false),
  /** "{rowIndex}:{columnIndex}" to the edited text, in the order the cells were first edited. */
  modifiedCells: stateItem<Record<string, string>>(() => ({})),
  savingEdits: stateItem<boolean>(() => false),
};

export const tableTabs = readOnly(state.tableTabs);
export const activeTableLabel = readOnly(state.activeTableLabel);
export const selectedRecordIndex = readOnly(state.selectedRecordIndex);
export const pageFilter = readOnly(state.pageFilter);
export const editMode = readOnly(state.editMode);
export const modifiedCells = readOnly(state.modifiedCells);
export const savingEdits = readOnly(state.savingEdits);

const addRecordDialog = dialogTarget<true>();
export const { target: addRecordOpen, close: closeAddRecord } = addRecordDialog;
export const openAddRecord = (): void => addRecordDialog.open(true);

export const NO_PRIMARY_KEY = "Esta tabla no tiene clave primaria y no puede editarse de forma segura.";

// A table tab shown, opened or again from its tab, is the one that paging, sorting and the refresh
// go on from; so is the one the overview opened from the tree covers. A document shown again from
// its tab ends editing; an opened one leaves it, so that edit mode carries over between tables.
onDocumentShown(({ key, mode, kind }) => {
  if (kind === "activated") endEditing();
  if (mode === "table") state.requestTableKey.value = key;
  else if (mode !== "tables" || kind === "activated") state.requestTableKey.value = null;
});

const requestTab = computed<TableTab | null>(
  () => state.tableTabs.value.find((tab) => tab.key === state.requestTableKey.value) ?? null,
);

/** The place of the table last opened or shown; none once a query tab or the Objects tab is shown. */
export const tableRequest = computed<TableRequest | null>(() => {
  const tab = requestTab.value;
  if (!tab) return null;
  const { connectionId, database, table } = tab;
  return { connectionId, database, table, page: tab.place.page, pageSize: tab.place.pageSize };
});

/** The sort of that place. */
export const tableSort = computed<TableSort | null>(() => requestTab.value?.place.sort ?? null);

/** The table tab on screen; none while another kind of document is. */
const shownTab = computed<TableTab | null>(() =>
  viewMode.value === "table"
    ? (state.tableTabs.value.find((tab) => tab.key === activeDocumentKey.value) ?? null)
    : null,
);

/** The page the shown table tab draws; none while it waits for the page it was opened at. */
export const tablePage = computed<ResultSet | null>(() => {
  const tab = shownTab.value;
  return tab && !tab.blank ? tab.result : null;
});

/** Indexes of the shown page's rows that pass the page filter, in order; null when all do. */
export const visibleRowIndexes = computed<number[] | null>(() => {
  const rows = tablePage.value?.rows;
  return rows ? rowsPassingFilter(rows, state.pageFilter.value) : null;
});

/** How many rows of the shown page the grid draws. */
export const shownRowCount = computed<number>(
  () => visibleRowIndexes.value?.length ?? tablePage.value?.rows.length ?? 0,
);

/** The document on screen is loading: the shown table tab's page, or the shown overview. */
export const documentLoading = computed<boolean>(() =>
  viewMode.value === "tables" ? overviewLoading.value : shownTab.value?.loading === true,
);

/** Loads of each table, by table key: only the newest fills its tab. */
const pageLoads = latestRequests();

function pageResult(reply: RowsReply): ResultSet {
  return {
    columns: reply.columns.map((column) => column.name),
    columnTypes: Object.fromEntries(reply.columns.map((column) => [column.name, column.type])),
    rows: reply.rows,
    primaryKeys: reply.primaryKeys,
    durationMs: reply.durationMs,
    pagination: { page: reply.page, pageSize: reply.pageSize, total: reply.total, totalPages: reply.totalPages },
  };
}

function updateTab(key: string, change: Partial<TableTab>): void {
  state.tableTabs.value = state.tableTabs.value.map((tab) => (tab.key === key ? { ...tab, ...change } : tab));
}

export const profileOf = (request: TableRequest): ConnectionProfile | undefined =>
  connections.value.find((profile) => profile.id === request.connectionId);

/**
 * Shows the table's tab (made on first opening) and loads one page into it. The page goes on
 * screen only if the tab is still shown when it arrives; a failure keeps the tab's last page.
 * A load of the same table started later makes this one's reply, or failure, count for nothing.
 */
export async function openTable(
  profile: ConnectionProfile,
  database: string,
  table: string,
  page = 1,
  pageSize = DEFAULT_PAGE_SIZE,
  sort: TableSort | null = null,
): Promise<void> {
  const key = tableKey(profile.id, database, table);
  const newest = pageLoads(key);
  const place: TablePlace = { page, pageSize, sort };
  batch(() => {
    const opening = { loading: true, place, blank: true };
    if (tableTabs.value.some((tab) => tab.key === key)) updateTab(key, opening);
    else {
      const tab: TableTab = { key, connectionId: profile.id, database, table, result: null, ...opening };
      state.tableTabs.value = [...tableTabs.value, tab];
    }
    showDocument(key, "table");
    selectConnection(profile.id);
    state.activeTableLabel.value = `${database}.${table}`;
    selectRecord(null);
  });
  try {
    const result = pageResult(await api.getRows(profile.id, database, table, { page, pageSize, sort }));
    // A later page, sort or reload of this table is under way: its reply is the one to keep.
    if (!newest()) return;
    batch(() => {
      updateTab(key, { result, sort });
      if (activeDocumentKey.value !== key) return;
      // The tab may have been shown again meanwhile, with its previous page, its place and sort,
      // and a row selected on it: paging, sorting, reloading and "Delete Record" go on from the
      // page now on screen, with no row of the other page selected.
      updateTab(key, { place, blank: false });
      selectRecord(null);
      state.modifiedCells.value = {};
      // Edit mode carries over between pages and tables, but a page without keys cannot be saved.
      if (result.primaryKeys?.length === 0) state.editMode.value = false;
    });
  } catch (error) {
    if (newest()) showError(failureMessage(error, "No se pudo abrir la tabla."));
  } finally {
    if (newest()) updateTab(key, { loading: false });
  }
}

/** Shows a tab's last page again without reading it, with the sort it was read with. */
export function showTableTab(tab: TableTab): void {
  const pagination = tab.result?.pagination;
  const place: TablePlace = {
    page: pagination?.page ?? 1,
    pageSize: pagination?.pageSize ?? DEFAULT_PAGE_SIZE,
    sort: tab.sort ?? null,
  };
  batch(() => {
    updateTab(tab.key, { place, blank: false });
    showDocument(tab.key, "table", "activated");
    selectConnection(tab.connectionId);
    state.activeTableLabel.value = `${tab.database}.${tab.table}`;
    selectRecord(null);
    setPageFilter("");
  });
}

/** Closes a tab; when it was shown, the last table tab, else the overview, else a query tab takes its place. */
export function closeTableTab(key: string): void {
  const remaining = tableTabs.value.filter((tab) => tab.key !== key);
  state.tableTabs.value = remaining;
  if (activeDocumentKey.value !== key) return;
  if (remaining.length > 0) showTableTab(remaining[remaining.length - 1]);
  else if (objectsTarget.value) showTablesOverview();
  else showQueryTab();
}

/** Reads the table of `tableRequest` again, by default at its place with the current sort, when
 *  its profile still exists. */
function reload(page?: number, pageSize?: number, sort = tableSort.value): Promise<void> {
  const request = tableRequest.value;
  const profile = request && profileOf(request);
  if (!request || !profile) return Promise.resolve();
  return openTable(profile, request.database, request.table, page ?? request.page, pageSize ?? request.pageSize, sort);
}

/** The page of `tableRequest` read again: the refresh command, and after a write to the table. */
export const reloadTablePage = (): Promise<void> => reload();

/** The pagination bar: a page number (kept within the table) and a page size. */
export function changePage(page: number, pageSize = tablePage.value?.pagination?.pageSize ?? DEFAULT_PAGE_SIZE) {
  return reload(clampPage(page, pageSize, tablePage.value?.pagination), pageSize);
}

/** A header click: the column's next sort, from the first page. */
export function toggleSort(column: string) {
  return reload(1, undefined, nextSort(tableSort.value, column));
}

/** A row click or an arrow key in the grid; null clears the selection. */
export function selectRecord(index: number | null): void {
  state.selectedRecordIndex.value = index;
}

export function setPageFilter(text: string): void {
  state.pageFilter.value = text;
}

// Record editing.

export function enterEditMode(): void {
  const page = tablePage.value;
  if (!page) return;
  if (!page.primaryKeys?.length) showError(NO_PRIMARY_KEY);
  else state.editMode.value = true;
}

/** "Cancelar", and any other document shown from its tab: the edits are dropped without asking. */
export function endEditing(): void {
  batch(() => {
    state.editMode.value = false;
    state.modifiedCells.value = {};
  });
}

/** Keeps the whole text typed into a cell, even when it equals the loaded value. */
export function editCell(rowIndex: number, columnIndex: number, text: string): void {
  state.modifiedCells.value = { ...modifiedCells.value, [cellKey(rowIndex, columnIndex)]: text };
}

export function setSavingEdits(saving: boolean): void {
  state.savingEdits.value = saving;
}
