// "Exportar CSV (máx. 1000)": the first page of 1000 rows in the service's order, written as a
// UTF-8 CSV file with a byte-order mark and offered as a download.

import type { RowsReply } from "../../contract/wire";
import * as api from "../service/api";
import { failureMessage } from "../service/errors";
import type { Cell, Row } from "../workspace/records";
import { showError, showSuccess } from "../workspace/state";

const EXPORT_ROWS = 1000;

function field(value: Cell | undefined): string {
  if (value === null || value === undefined) return "";
  const text = typeof value === "string" ? value : JSON.stringify(value);
  return `"${text.replaceAll('"', '""')}"`;
}

/** Quoted fields, commas between them, one line feed between records and none after the last. */
export function csvText(columns: string[], rows: Row[]): string {
  return [columns.map(field), ...rows.map((row) => columns.map((_, i) => field(row[i])))]
    .map((fields) => fields.join(","))
    .join("\n");
}

function offerDownload(text: string, fileName: string): void {
  const blob = new Blob(["\uFEFF", text], { type: "text/csv;charset=utf-8" });
  const url = URL.createObjectURL(blob);
  const link = document.createElement("a");
  link.href = url;
  link.download = fileName;
  link.click();
  // The download has taken the blob by the time the click returns.
  setTimeout(() => URL.revokeObjectURL(url), 0);
}

export async function exportCsv(connectionId: string, database: string, table: string): Promise<void> {
  let reply: RowsReply;
  try {
    reply = await api.getRows(connectionId, database, table, { page: 1, pageSize: EXPORT_ROWS });
  } catch (error) {
    showError(failureMessage(error, "No se pudo exportar la tabla."));
    return;
  }
  offerDownload(csvText(reply.columns.map((column) => column.name), reply.rows), `${database}-${table}.csv`);
  // The table's total capped at one page: it may differ from the records written.
  const count = Math.min(reply.total !== 0 ? reply.total : reply.rows.length, EXPORT_ROWS);
  showSuccess(`CSV generado: ${count} registros`, 4000);
}
