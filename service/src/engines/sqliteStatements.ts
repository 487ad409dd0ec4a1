/** Splits SQL text after every semicolon that ends a statement, i.e. one outside strings,
 *  quoted identifiers and comments. Each piece keeps its semicolon and the text before it;
 *  `hasCode` is false for pieces of only white space and comments. A semicolon inside a
 *  trigger body also splits; the caller joins pieces again until SQLite accepts them. */
export function splitStatements(sql: string): { text: string; hasCode: boolean }[] {
  const pieces: { text: string; hasCode: boolean }[] = [];
  let start = 0;
  let hasCode = false;
  let i = 0;
  while (i < sql.length) {
    const ch = sql[i];
    const next = sql[i + 1];
    if (ch === "-" && next === "-") {
      i = endOf(sql, "\n", i + 2);
    } else if (ch === "/" && next === "*") {
      i = endOf(sql, "*/", i + 2);
    } else if (ch === "'" || ch === '"' || ch === "`") {
      hasCode = true;
      i = endOfQuoted(sql, ch, i + 1);
    } else if (ch === "[") {
      hasCode = true;
      i = endOf(sql, "]", i + 1);
    } else if (ch === ";") {
      i++;
      pieces.push({ text: sql.slice(start, i), hasCode });
      start = i;
      hasCode = false;
    } else {
      if (!/\s/.test(ch)) hasCode = true;
      i++;
    }
  }
  if (start < sql.length) pieces.push({ text: sql.slice(start), hasCode });
  return pieces;
}

/** Index just past `terminator` (or the end of the text when it is missing). */
function endOf(sql: string, terminator: string, from: number): number {
  const at = sql.indexOf(terminator, from);
  return at < 0 ? sql.length : at + terminator.length;
}

/** Index just past the closing quote; a doubled quote is part of the text. */
function endOfQuoted(sql: string, quote: string, from: number): number {
  let i = from;
  while (i < sql.length) {
    if (sql[i] === quote) {
      if (sql[i + 1] === quote) i += 2;
      else return i + 1;
    } else {
      i++;
    }
  }
  return sql.length;
}
