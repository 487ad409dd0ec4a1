// The page filter: which rows of a table page have a cell whose text contains the filter.

import type { Row } from "../workspace/records";
import { filterableText } from "./cellText";

// Joins a row's cell texts into one string, so that a keystroke costs one search per row.
// No typed filter holds it; one that does is checked cell by cell.
const SEPARATOR = "\u0000";

/** Each row's lower-cased text, built the first time a result is filtered. */
const searchTexts = new WeakMap<Row[], string[]>();

function rowSearchTexts(rows: Row[]): string[] {
  let texts = searchTexts.get(rows);
  if (!texts) {
    texts = rows.map((row) => row.map(filterableText).join(SEPARATOR).toLocaleLowerCase());
    searchTexts.set(rows, texts);
  }
  return texts;
}

/** The filter as it is matched: surrounding white space removed, lower-cased by the locale. */
export function normalizeFilter(filter: string): string {
  return filter.trim().toLocaleLowerCase();
}

/** Indexes into `rows` of the rows that pass, in order; null when the filter is empty and every row passes. */
export function rowsPassingFilter(rows: Row[], filter: string): number[] | null {
  const wanted = normalizeFilter(filter);
  if (wanted === "") return null;
  const passing: number[] = [];
  if (wanted.includes(SEPARATOR)) {
    rows.forEach((row, index) => {
      if (row.some((cell) => filterableText(cell).toLocaleLowerCase().includes(wanted))) passing.push(index);
    });
    return passing;
  }
  const texts = rowSearchTexts(rows);
  for (let index = 0; index < texts.length; index++) {
    if (texts[index].includes(wanted)) passing.push(index);
  }
  return passing;
}
