// How a cell value reads in the grid and how the page filter sees it.

import type { Cell } from "../workspace/records";

/** NULL, compact JSON for objects and arrays, the plain text form of anything else. */
export function cellText(value: Cell): string {
  if (value === null) return "NULL";
  if (typeof value === "object") return JSON.stringify(value);
  // String() gives a number's shortest decimal form: 12.50 on the wire shows as 12.5.
  return String(value);
}

/** What the page filter searches: a null cell counts as empty, never as "NULL". */
export function filterableText(value: Cell): string {
  return value === null ? "" : cellText(value);
}
