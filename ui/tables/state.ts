// Table tabs and their pages, the refresh command, and record editing: the edits of the
// shown page, saving them row by row, adding and deleting records.

import { batch, computed } from "@preact/signals";
import { connectProfile } from "../connections/connect";
import { connections } from "../connections/state";
import { objectsTarget, overviewLoading, showTablesOverview } from "../overview/state";
import { showQueryTab } from "../queries/state";
import { currentResult, selectedRecordIndex, selectRecord, setPageFilter, showResult } from "../results/state";
import { forgetTableNames } from "../schema/state";
import { rereadOpenTableSections } from "../tree/state";
import type { RowsReply } from "../../contract/wire";
import * as api from "../service/api";
import { failureMessage } from "../service/errors";
import { tableKey } from "../workspace/keys";
import type { ConnectionProfile, ResultSet, SortDirection, TableTab } from "../workspace/records";
import { activeDocumentKey, selectConnection, selectedProfile, showDocument, showError, showSuccess, viewMode } from "../workspace/state";
import { latestRequests } from "../workspace/latestRequest";
import { dialogTarget, readOnly, stateItem } from "../workspace/stateItem";
import { cellKey, rowChanges, rowKeys } from "./edits";
import { DEFAULT_PAGE_SIZE, clampPage, nextSort } from "./paging";

/** The page of a table last opened or shown. */
export interface TableRequest {
  connectionId: string;
  database: string;
  table: string;
  page: number;
  pageSize: number;
}

export interface TableSort {
  column: string;
  direction: SortDirection;
}

const state = {
  /** In the order of first opening. */
  tableTabs: stateItem<TableTab[]>(() => []),
  /** "{database}.{table}" of the table last opened or shown; empty before any. */
  activeTableLabel: stateItem<string>(() => ""),
  tableRequest: stateItem<TableRequest | null>(() => null),
  /** The sort of the page shown: set by each load, given back when a tab is shown again. */
  tableSort: stateItem<TableSort | null>(() => null),
  /** The refresh command is running. */
  refreshing: stateItem<boolean>(() => false),
  editMode: stateItem<boolean>(() => false),
  /** "{rowIndex}:{columnIndex}" to the edited text, in the order the cells were first edited. */
  modifiedCells: stateItem<Record<string, string>>(() => ({})),
  savingEdits: stateItem<boolean>(() => false),
};

export const tableTabs = readOnly(state.tableTabs);
export const activeTableLabel = readOnly(state.activeTableLabel);
export const tableRequest = readOnly(state.tableRequest);
export const tableSort = readOnly(state.tableSort);

/** The document on screen is loading: the shown table tab's page, or the shown overview. */
export const documentLoading = computed<boolean>(() => {
  if (viewMode.value === "tables") return overviewLoading.value;
  if (viewMode.value !== "table") return false;
  return state.tableTabs.value.some((tab) => tab.key === activeDocumentKey.value && tab.loading);
});
export const refreshing = readOnly(state.refreshing);
export const editMode = readOnly(state.editMode);
export const modifiedCells = readOnly(state.modifiedCells);
export const savingEdits = readOnly(state.savingEdits);

const addRecordDialog = dialogTarget<true>();
export const { target: addRecordOpen, close: closeAddRecord } = addRecordDialog;
export const openAddRecord = (): void => addRecordDialog.open(true);

export const NO_PRIMARY_KEY = "Esta tabla no tiene clave primaria y no puede editarse de forma segura.";

/** Loads of each table, by table key: only the newest fills its tab. */
const pageLoads = latestRequests();

/** The spinning icon of the refresh command shows at least this long. */
const REFRESH_SPIN_MS = 350;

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

const profileOf = (request: TableRequest): ConnectionProfile | undefined =>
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
  batch(() => {
    showDocument(key, "table");
    if (tableTabs.value.some((tab) => tab.key === key)) updateTab(key, { loading: true });
    else
      state.tableTabs.value = [
        ...tableTabs.value,
        { key, connectionId: profile.id, database, table, result: null, loading: true },
      ];
    selectConnection(profile.id);
    state.activeTableLabel.value = `${database}.${table}`;
    state.tableRequest.value = { connectionId: profile.id, database, table, page, pageSize };
    state.tableSort.value = sort;
    selectRecord(null);
    showResult(null);
  });
  try {
    const result = pageResult(await api.getRows(profile.id, database, table, { page, pageSize, sort }));
    // A later page, sort or reload of this table is under way: its reply is the one to keep.
    if (!newest()) return;
    batch(() => {
      updateTab(key, { result, sort });
      if (activeDocumentKey.value !== key) return;
      showResult(result);
      // The tab may have been shown again meanwhile, with its previous page, its place and sort,
      // and a row selected on it: paging, sorting, reloading and "Delete Record" go on from the
      // page now on screen, with no row of the other page selected.
      state.tableRequest.value = { connectionId: profile.id, database, table, page, pageSize };
      state.tableSort.value = sort;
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
  batch(() => {
    showDocument(tab.key, "table");
    selectConnection(tab.connectionId);
    state.activeTableLabel.value = `${tab.database}.${tab.table}`;
    state.tableRequest.value = {
      connectionId: tab.connectionId,
      database: tab.database,
      table: tab.table,
      page: pagination?.page ?? 1,
      pageSize: pagination?.pageSize ?? DEFAULT_PAGE_SIZE,
    };
    state.tableSort.value = tab.sort ?? null;
    showResult(tab.result);
    endEditing();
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

/**
 * The page a write was made from is still the one on screen: the user has not moved to another
 * page, table or document while the write was answered. Only then does its reload follow.
 */
function stillShown(request: TableRequest): boolean {
  const now = tableRequest.value;
  return (
    activeDocumentKey.value === tableKey(request.connectionId, request.database, request.table) &&
    now?.page === request.page &&
    now.pageSize === request.pageSize
  );
}

/** Reloads the shown table at `request`'s place with the current sort, when its profile still exists. */
function reload(request: TableRequest | null, page = request?.page, pageSize = request?.pageSize, sort = tableSort.value) {
  const profile = request && profileOf(request);
  if (!request || !profile) return Promise.resolve();
  return openTable(profile, request.database, request.table, page, pageSize, sort);
}

/** The pagination bar: a page number (kept within the table) and a page size. */
export function changePage(page: number, pageSize = currentResult.value?.pagination?.pageSize ?? DEFAULT_PAGE_SIZE) {
  return reload(tableRequest.value, clampPage(page, pageSize, currentResult.value?.pagination), pageSize);
}

/** A header click: the column's next sort, from the first page. */
export function toggleSort(column: string) {
  return reload(tableRequest.value, 1, tableRequest.value?.pageSize, nextSort(tableSort.value, column));
}

/**
 * "Refrescar" and "Actualizar": reload the table last opened when its profile is connected;
 * with no table, reconnect the selected profile and drop its table lists.
 */
export async function refresh(): Promise<void> {
  if (refreshing.value) return;
  state.refreshing.value = true;
  try {
    const request = tableRequest.value;
    if (request) {
      if (profileOf(request)?.status === "connected") await reload(request);
    } else {
      const profile = selectedProfile.value;
      if (profile) {
        try {
          await connectProfile(profile, "", false);
          forgetTableNames(profile.id);
          rereadOpenTableSections(profile);
        } catch (error) {
          showError(failureMessage(error, "No se pudo refrescar."));
        }
      }
    }
  } finally {
    setTimeout(() => (state.refreshing.value = false), REFRESH_SPIN_MS);
  }
}

/** Another kind of document is shown: no table page is the one to reload. */
export function clearTableRequest(): void {
  state.tableRequest.value = null;
}

// Record editing.

export function enterEditMode(): void {
  const result = currentResult.value;
  if (!result) return;
  if (!result.primaryKeys?.length) showError(NO_PRIMARY_KEY);
  else state.editMode.value = true;
}

/** "Cancelar", and any other document shown: the edits are dropped without asking. */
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

/** "Editar datos": the table's first page, then edit mode once it has loaded. */
export async function editTableData(profile: ConnectionProfile, database: string, table: string): Promise<void> {
  await openTable(profile, database, table);
  // Not on another table the user has opened meanwhile.
  if (activeDocumentKey.value === tableKey(profile.id, database, table)) enterEditMode();
}

/**
 * Sends one update per edited row, one at a time, keyed by the rows as loaded. The first
 * refusal stops the save: rows sent before stay saved, every edit stays on screen.
 */
export async function saveEdits(): Promise<void> {
  const request = tableRequest.value;
  const result = currentResult.value;
  const edits = modifiedCells.value;
  if (!request || !result?.primaryKeys?.length || Object.keys(edits).length === 0 || !profileOf(request)) return;
  state.savingEdits.value = true;
  try {
    for (const { rowIndex, changes } of rowChanges(edits, result.columns)) {
      const keys = rowKeys(result, result.rows[rowIndex]);
      await api.updateRow(request.connectionId, request.database, request.table, keys, changes);
    }
  } catch (error) {
    showError(failureMessage(error, "No se pudo actualizar la fila."));
    return;
  } finally {
    state.savingEdits.value = false;
  }
  if (!stillShown(request)) return;
  endEditing();
  await reload(request);
}

/** Inserts a row with the fields typed; fails with the text for the dialog's error line. */
export async function addRecord(values: Record<string, string>): Promise<void> {
  const request = tableRequest.value;
  if (!request) return;
  try {
    await api.insertRow(request.connectionId, request.database, request.table, values);
  } catch (error) {
    throw new Error(failureMessage(error, "No se pudo agregar el registro."));
  }
  closeAddRecord();
  showSuccess("Registro agregado", 3000);
  if (!stillShown(request)) return;
  await reload(request);
}

/** Deletes the selected row by its key after the user confirms. */
export async function deleteRecord(): Promise<void> {
  const request = tableRequest.value;
  const result = currentResult.value;
  const index = selectedRecordIndex.value;
  const row = index === null ? undefined : result?.rows[index];
  if (!request || !result?.primaryKeys?.length || !row || !profileOf(request)) return;
  const keys = rowKeys(result, row);
  const question = [
    `¿Eliminar el registro seleccionado de ${request.table}?`,
    `Clave: ${JSON.stringify(keys)}`,
    "Esta acción no se puede deshacer.",
  ].join("\n\n");
  if (!window.confirm(question)) return;
  try {
    await api.deleteRow(request.connectionId, request.database, request.table, keys);
  } catch (error) {
    showError(failureMessage(error, "No se pudo eliminar el registro."));
    return;
  }
  showSuccess("Registro eliminado", 3000);
  if (!stillShown(request)) return;
  selectRecord(null);
  await reload(request);
}
