// The CSV text of a table export, written once for both exports: the first page that the UI
// turns into a file, and the whole table that the service streams as a download from
// GET /api/connections/{id}/databases/{db}/tables/{table}/csv.
// A file is CSV_BOM, the header record, then each row's record after a line feed; no line
// feed follows the last record and no carriage return is ever written.
import type { Cell } from "./wire";

/** UTF-8's byte-order mark, so that spreadsheets read the file as UTF-8. */
export const CSV_BOM = "\uFEFF";
export const CSV_MEDIA_TYPE = "text/csv;charset=utf-8";

export function csvFileName(database: string, table: string): string {
  return `${database}-${table}.csv`;
}

/** Null or absent: an empty field without quotes. Anything else between double quotes, with
 *  quotes doubled: a text as it is, other values as their JSON text (as the grid shows them). */
export function csvField(value: Cell | undefined): string {
  if (value === null || value === undefined) return "";
  const text = typeof value === "string" ? value : JSON.stringify(value);
  return text.includes('"') ? `"${text.replaceAll('"', '""')}"` : `"${text}"`;
}

/** One record: the fields of `values` in order, separated by commas. */
export function csvRecord(values: readonly (Cell | undefined)[]): string {
  let record = "";
  for (let i = 0; i < values.length; i++) record += (i === 0 ? "" : ",") + csvField(values[i]);
  return record;
}

/** The records of `rows`, each after a line feed: what follows the header, a batch at a time. */
export function csvLines(rows: readonly (readonly Cell[])[]): string {
  let text = "";
  for (const row of rows) text += `\n${csvRecord(row)}`;
  return text;
}
