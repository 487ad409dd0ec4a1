// Edited cells and what saving them sends: one change set per row, keyed by the row's
// primary-key values as they were loaded.

import type { RowKeys } from "../../contract/wire";
import type { ResultSet, Row } from "../workspace/records";

/** "{rowIndex}:{columnIndex}" */
export function cellKey(rowIndex: number, columnIndex: number): string {
  return `${rowIndex}:${columnIndex}`;
}

/**
 * Primary-key column → the row's value as received, in key order. Built with fromEntries so
 * that any column name, "__proto__" included, stays an own member.
 */
export function rowKeys(result: ResultSet, row: Row): RowKeys {
  return Object.fromEntries((result.primaryKeys ?? []).map((name) => [name, row[result.columns.indexOf(name)]]));
}

export interface RowChanges {
  rowIndex: number;
  /** Column name → typed text, in the order the cells were first edited. */
  changes: Record<string, string>;
}

/**
 * The edits grouped by row. A map keeps the position of a key's first entry when it is written
 * again, so rows come in the order they were first edited, and so do the columns of a row.
 */
export function rowChanges(modified: Record<string, string>, columns: string[]): RowChanges[] {
  const byRow = new Map<number, Map<string, string>>();
  for (const [key, text] of Object.entries(modified)) {
    const [row, column] = key.split(":").map(Number);
    const changes = byRow.get(row) ?? new Map<string, string>();
    changes.set(columns[column], text);
    byRow.set(row, changes);
  }
  return [...byRow].map(([rowIndex, changes]) => ({ rowIndex, changes: Object.fromEntries(changes) }));
}
