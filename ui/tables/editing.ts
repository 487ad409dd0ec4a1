// Record editing's writes to the service: the edited cells saved row by row, a record added, the
// selected record deleted. Each reloads the page after it only when that page is still on screen.

import type { RowKeys } from "../../contract/wire";
import * as api from "../service/api";
import { failureMessage } from "../service/errors";
import { tableKey } from "../workspace/keys";
import type { ConnectionProfile } from "../workspace/records";
import { activeDocumentKey, showError, showSuccess } from "../workspace/state";
import { rowChanges, rowKeys } from "./edits";
import {
  closeAddRecord,
  endEditing,
  enterEditMode,
  modifiedCells,
  openTable,
  profileOf,
  reloadTablePage,
  selectedRecordIndex,
  selectRecord,
  setSavingEdits,
  tablePage,
  tableRequest,
  type TableRequest,
} from "./state";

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
  const result = tablePage.value;
  const edits = modifiedCells.value;
  if (!request || !result?.primaryKeys?.length || Object.keys(edits).length === 0 || !profileOf(request)) return;
  setSavingEdits(true);
  try {
    for (const { rowIndex, changes } of rowChanges(edits, result.columns)) {
      const keys = rowKeys(result, result.rows[rowIndex]);
      await api.updateRow(request.connectionId, request.database, request.table, keys, changes);
    }
  } catch (error) {
    showError(failureMessage(error, "No se pudo actualizar la fila."));
    return;
  } finally {
    setSavingEdits(false);
  }
  if (!stillShown(request)) return;
  endEditing();
  await reloadTablePage();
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
  await reloadTablePage();
}

/** The row "Delete Record" deletes: the selected one, by its key. */
export interface RecordToDelete {
  request: TableRequest;
  keys: RowKeys;
}

/** The selected row of a page with keys whose profile still exists, else none. */
export function recordToDelete(): RecordToDelete | null {
  const request = tableRequest.value;
  const result = tablePage.value;
  const index = selectedRecordIndex.value;
  const row = index === null ? undefined : result?.rows[index];
  if (!request || !result?.primaryKeys?.length || !row || !profileOf(request)) return null;
  return { request, keys: rowKeys(result, row) };
}

/** What the user is asked before the row is deleted. */
export function deleteQuestion({ request, keys }: RecordToDelete): string {
  return [
    `¿Eliminar el registro seleccionado de ${request.table}?`,
    `Clave: ${JSON.stringify(keys)}`,
    "Esta acción no se puede deshacer.",
  ].join("\n\n");
}

/** Deletes the row, once the user has agreed. */
export async function deleteRecord({ request, keys }: RecordToDelete): Promise<void> {
  try {
    await api.deleteRow(request.connectionId, request.database, request.table, keys);
  } catch (error) {
    showError(failureMessage(error, "No se pudo eliminar el registro."));
    return;
  }
  showSuccess("Registro eliminado", 3000);
  if (!stillShown(request)) return;
  selectRecord(null);
  await reloadTablePage();
}
