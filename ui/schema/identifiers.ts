// Table and column names as SQL text of each engine: quoted so that any character is part of
// the name, or left bare where the engine reads the bare name as the same one.

import type { ConnectionKind } from "../workspace/records";
import { reservedWords } from "./reservedWords";

/** MySQL: `a``b`; PostgreSQL and SQLite: "a""b". */
export function quoteIdentifier(kind: ConnectionKind, name: string): string {
  return kind === "mysql" ? `\`${name.replaceAll("`", "``")}\`` : `"${name.replaceAll('"', '""')}"`;
}

/** PostgreSQL folds a bare name to lower case; MySQL and SQLite compare names in any case. */
const BARE: Record<ConnectionKind, RegExp> = {
  postgres: /^[a-z_][a-z0-9_]*$/,
  mysql: /^[a-z_][a-z0-9_]*$/i,
  sqlite: /^[a-z_][a-z0-9_]*$/i,
};

/** The name bare when the engine reads it bare as itself, else quoted. */
export function writtenName(kind: ConnectionKind, name: string): string {
  const bare = BARE[kind].test(name) && !reservedWords[kind].has(name.toLowerCase());
  return bare ? name : quoteIdentifier(kind, name);
}

/**
 * The parts of a listed PostgreSQL name, split at its full stops. A part the service wrote in
 * double quotes (a name that itself holds a full stop or a quote) is one part, unquoted.
 */
export function listedNameParts(table: string): string[] {
  const parts: string[] = [];
  let part = "";
  let inQuotes = false;
  for (let i = 0; i < table.length; i++) {
    const char = table[i];
    if (char === '"' && inQuotes && table[i + 1] === '"') {
      part += '"';
      i++;
    } else if (char === '"' && (inQuotes || part === "")) inQuotes = !inQuotes;
    else if (char === "." && !inQuotes) {
      parts.push(part);
      part = "";
    } else part += char;
  }
  parts.push(part);
  return parts;
}
