// The arithmetic of table pages: page counts, clamping, the sort cycle and the texts of the
// table toolbar and the pagination bar. Pure, so the operations and the bars share it.

import { formatCount } from "../overview/format";
import type { Pagination, TableSort } from "../workspace/records";

export const DEFAULT_PAGE_SIZE = 100;
export const PAGE_SIZES = [25, 50, 100, 250, 500, 1000] as const;

/**
 * The page to load for a requested page number at `pageSize`, kept within the table's pages as
 * the shown page knows them: its own page count at its own size, else one counted from its total.
 */
export function clampPage(requested: number, pageSize: number, shown: Pagination | undefined): number {
  const pages =
    shown && pageSize === shown.pageSize
      ? (shown.totalPages ?? 1)
      : Math.max(1, Math.ceil((shown?.total ?? 0) / pageSize));
  // Text that is not a number (an empty page field included) goes to the first page.
  const page = Number.isFinite(requested) ? Math.trunc(requested) : 1;
  return Math.min(pages, Math.max(1, page));
}

/** A header click: ascending, then descending, then unsorted; another column starts ascending. */
export function nextSort(current: TableSort | null, column: string): TableSort | null {
  if (current?.column !== column) return { column, direction: "asc" };
  return current.direction === "asc" ? { column, direction: "desc" } : null;
}

/** "{total} registros" */
export function totalText(pagination: Pagination): string {
  return `${formatCount(pagination.total)} registros`;
}

/**
 * The table toolbar's counter: rows passing the page filter, " de {n}" while the filter field
 * holds anything at all, then the primary keys or " · Solo lectura".
 */
export function counterText(shown: number, rowsOnPage: number, filter: string, primaryKeys: string[]): string {
  const more = filter !== "" ? ` de ${formatCount(rowsOnPage)}` : "";
  const keys = primaryKeys.length > 0 ? ` · PK: ${primaryKeys.join(", ")}` : " · Solo lectura";
  return `${formatCount(shown)}${more} registros en esta página${keys}`;
}

/** The save button in edit mode: "Guardar", with the count of changed cells once there is one. */
export function saveLabel(changedCells: number, saving: boolean): string {
  if (saving) return "Guardando…";
  return changedCells > 0 ? `Guardar (${formatCount(changedCells)})` : "Guardar";
}
