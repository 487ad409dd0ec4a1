// "Exportar CSV (máx. 1000)": the first page of 1000 rows in the service's order, written as a
// UTF-8 CSV file with a byte-order mark and offered as a download. "Exportar CSV completo": the
// whole table, which the service streams as a download in the same form.

import { CSV_BOM, CSV_MEDIA_TYPE, csvFileName, csvLines, csvRecord } from "../../contract/csv";
import type { RowsReply } from "../../contract/wire";
import { formatCount } from "../overview/format";
import * as api from "../service/api";
import { failureMessage } from "../service/errors";
import type { Row } from "../workspace/records";
import { showError, showSuccess } from "../workspace/state";

const EXPORT_ROWS = 1000;
const EXPORT_FAILED = "No se pudo exportar la tabla.";
const NOT_ACTIVE = "La conexión no está activa. Vuelve a conectarla antes de exportar la tabla.";

/** The header and one record per row, a line feed between records and none after the last;
 *  a row shorter than the header leaves its missing fields empty. */
export function csvText(columns: string[], rows: Row[]): string {
  return csvRecord(columns) + csvLines(rows.map((row) => columns.map((_, i) => row[i] ?? null)));
}

function offerDownload(text: string, fileName: string): void {
  const blob = new Blob([CSV_BOM, text], { type: CSV_MEDIA_TYPE });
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
    showError(failureMessage(error, EXPORT_FAILED));
    return;
  }
  offerDownload(
    csvText(
      reply.columns.map((column) => column.name),
      reply.rows,
    ),
    csvFileName(database, table),
  );
  // The table's total capped at one page: it may differ from the records written.
  const count = Math.min(reply.total !== 0 ? reply.total : reply.rows.length, EXPORT_ROWS);
  showSuccess(`CSV generado: ${formatCount(count)} registros`, 4000);
}

/** Points the window at the whole table's download. A failure reply would take the place of the
 *  page, with the unsaved query tabs, so the window goes there only while the session lives. */
export async function exportFullCsv(connectionId: string, database: string, table: string): Promise<void> {
  let live: string[] | null;
  try {
    live = await api.getSessions();
  } catch (error) {
    showError(failureMessage(error, EXPORT_FAILED));
    return;
  }
  if (!live?.includes(connectionId)) {
    showError(NOT_ACTIVE);
    return;
  }
  api.downloadTableCsv(connectionId, database, table);
}
