// How the tables overview writes counts, sizes and dates.

const DASH = "—";
const UNITS = ["KB", "MB", "GB", "TB"];

/** A whole number with the user's locale digit grouping. */
export function formatCount(value: number): string {
  return value.toLocaleString();
}

/** A numeric member that may arrive as numeric text; null when absent or not a number. */
export function numberOf(value: number | string | null | undefined): number | null {
  if (value === null || value === undefined || value === "") return null;
  const number = Number(value);
  return Number.isNaN(number) ? null : number;
}

/** Bytes in the largest unit up to TB that keeps the value at least 1 ("1.5 KB", "15 KB"). */
export function formatBytes(bytes: number | null): string {
  if (bytes === null || !Number.isFinite(bytes) || bytes < 0) return DASH;
  if (bytes < 1024) return `${formatCount(bytes)} B`;
  let value = bytes / 1024;
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit++;
  }
  return `${value >= 10 ? value.toFixed(0) : value.toFixed(1)} ${UNITS[unit]}`;
}

/** A local date and time in Mexican Spanish; text the date parser rejects is shown as received. */
export function formatDateTime(value: string | null | undefined): string {
  if (value === null || value === undefined || value === "") return DASH;
  const date = new Date(value);
  return Number.isNaN(date.getTime()) ? value : date.toLocaleString("es-MX");
}

/** The text of a string member, or the dash when it is empty or absent. */
export function orDash(value: string | null | undefined): string {
  return value ? value : DASH;
}
