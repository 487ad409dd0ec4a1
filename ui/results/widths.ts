// Column widths: one per "{label}:{column}", so that a query result shares the widths of
// same-named columns of the table last shown.

export const DEFAULT_COLUMN_WIDTH = 180;
export const MIN_COLUMN_WIDTH = 48;
export const MAX_COLUMN_WIDTH = 800;

export function columnWidthKey(label: string, column: string): string {
  return `${label}:${column}`;
}

export function clampColumnWidth(width: number): number {
  return Math.min(MAX_COLUMN_WIDTH, Math.max(MIN_COLUMN_WIDTH, width));
}

export function columnWidth(widths: Record<string, number>, key: string): number {
  return widths[key] ?? DEFAULT_COLUMN_WIDTH;
}
