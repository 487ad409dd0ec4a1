// How a cell value reads in the grid and how the page filter sees it.

import type { Cell } from "../workspace/records";

/** NULL, compact JSON for objects and arrays, the plain text form of anything else. */
export function cellText(value: Cell): string {
  if (value === null) return "NULL";
  if (typeof value === "object") return JSON.stringify(value);
  // String() gives a number's shortest decimal form: 12.50 on the wire shows as 12.5.
  return String(value);
}

/** The most characters a cell draws: more than the widest column (800 px) can show, whose
 *  ellipsis marks the cut. A megabyte of text laid out in each cell in view froze the page. */
export const DRAWN_TEXT_MAX = 1000;

/** The cell text as the grid draws it: cut, never inside a character of two code units. */
export function drawnCellText(value: Cell): string {
  const text = cellText(value);
  if (text.length <= DRAWN_TEXT_MAX) return text;
  const end = /[\uD800-\uDBFF]/.test(text[DRAWN_TEXT_MAX - 1]) ? DRAWN_TEXT_MAX - 1 : DRAWN_TEXT_MAX;
  return text.slice(0, end);
}

/** What the page filter searches: a null cell counts as empty, never as "NULL". */
export function filterableText(value: Cell): string {
  return value === null ? "" : cellText(value);
}
