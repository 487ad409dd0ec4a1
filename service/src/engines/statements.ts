// Where one SQL statement ends and the next begins, by the lexical rules of each dialect:
// semicolons inside strings, quoted identifiers and comments do not count.

/** SQLite: '' "" `` and [] quote; PostgreSQL adds E'' escapes, $tag$ quoting and nested
 *  comments; MySQL escapes with backslashes in '' and "" and has # comments. */
export type SqlLexicon = "sqlite" | "postgres" | "mysql";

export interface StatementPiece {
  text: string;
  /** False for a piece of only white space and comments. */
  hasCode: boolean;
}

/** Splits SQL text after every semicolon that ends a statement. Each piece keeps its
 *  semicolon and the text before it. A semicolon inside a trigger or function body also
 *  splits: SQLite's caller joins pieces again until SQLite accepts them. */
export function splitStatements(sql: string, lexicon: SqlLexicon = "sqlite"): StatementPiece[] {
  const pieces: StatementPiece[] = [];
  let start = 0;
  let hasCode = false;
  let i = 0;
  while (i < sql.length) {
    const ch = sql[i];
    const next = sql[i + 1];
    if (ch === "-" && next === "-" && (lexicon !== "mysql" || /^[\s]?$/.test(sql[i + 2] ?? ""))) {
      i = endOf(sql, "\n", i + 2);
    } else if (ch === "#" && lexicon === "mysql") {
      i = endOf(sql, "\n", i + 1);
    } else if (ch === "/" && next === "*") {
      i = lexicon === "postgres" ? endOfNestedComment(sql, i + 2) : endOf(sql, "*/", i + 2);
    } else if (ch === "'" || ch === '"' || (ch === "`" && lexicon !== "postgres")) {
      hasCode = true;
      i = endOfQuoted(sql, ch, i + 1, backslashEscapes(sql, i, lexicon));
    } else if (ch === "[" && lexicon === "sqlite") {
      hasCode = true;
      i = endOf(sql, "]", i + 1);
    } else if (ch === "$" && lexicon === "postgres" && dollarTag(sql, i)) {
      hasCode = true;
      const tag = dollarTag(sql, i)!;
      i = endOf(sql, tag, i + tag.length);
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

/** Whether the text holds at most one statement (pieces of only comments do not count). */
export function isSingleStatement(sql: string, lexicon: SqlLexicon): boolean {
  return splitStatements(sql, lexicon).filter((piece) => piece.hasCode).length <= 1;
}

/** Whether a backslash escapes the next character in the string opened at `quoteAt`. */
function backslashEscapes(sql: string, quoteAt: number, lexicon: SqlLexicon): boolean {
  if (lexicon === "mysql") return sql[quoteAt] !== "`";
  // PostgreSQL's E'…' strings; an E that ends a longer word is not a prefix.
  return (
    lexicon === "postgres" &&
    sql[quoteAt] === "'" &&
    /[eE]/.test(sql[quoteAt - 1] ?? "") &&
    !/\w/.test(sql[quoteAt - 2] ?? "")
  );
}

/** The "$tag$" that opens a dollar-quoted string at `at`, or null ($1 is a parameter). */
function dollarTag(sql: string, at: number): string | null {
  if (/[\w$]/.test(sql[at - 1] ?? "")) return null;
  return /^\$(?:[A-Za-z_\u0080-\uffff][\w\u0080-\uffff]*)?\$/.exec(sql.slice(at, at + 64))?.[0] ?? null;
}

/** Index just past `terminator` (or the end of the text when it is missing). */
function endOf(sql: string, terminator: string, from: number): number {
  const at = sql.indexOf(terminator, from);
  return at < 0 ? sql.length : at + terminator.length;
}

/** Index just past a comment whose inner comments nest, as PostgreSQL's do. */
function endOfNestedComment(sql: string, from: number): number {
  let depth = 1;
  let i = from;
  while (i < sql.length && depth > 0) {
    if (sql.startsWith("/*", i)) {
      depth++;
      i += 2;
    } else if (sql.startsWith("*/", i)) {
      depth--;
      i += 2;
    } else {
      i++;
    }
  }
  return i;
}

/** Index just past the closing quote; a doubled quote, or an escaped one, is part of the text. */
function endOfQuoted(sql: string, quote: string, from: number, backslash: boolean): number {
  let i = from;
  while (i < sql.length) {
    if (backslash && sql[i] === "\\") {
      i += 2;
    } else if (sql[i] === quote) {
      if (sql[i + 1] === quote) i += 2;
      else return i + 1;
    } else {
      i++;
    }
  }
  return sql.length;
}
