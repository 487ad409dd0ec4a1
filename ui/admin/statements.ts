// The statements that the table menu places in a new query tab: a first look at the rows and
// the table's columns, quoted for the profile's engine. Nothing here runs them.

import type { ConnectionKind } from "../workspace/records";

function quoted(kind: ConnectionKind, name: string): string {
  return kind === "mysql" ? `\`${name.replaceAll("`", "``")}\`` : `"${name.replaceAll('"', '""')}"`;
}

/**
 * The parts of a listed PostgreSQL name, split at its full stops. A part the service wrote in
 * double quotes (a name that itself holds a full stop or a quote) is one part, unquoted.
 */
function nameParts(table: string): string[] {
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

/** The table as a query names it: SQLite by itself, PostgreSQL by its dotted parts, MySQL with its database. */
export function quoteTableReference(kind: ConnectionKind, database: string, table: string): string {
  if (kind === "sqlite") return quoted(kind, table);
  if (kind === "postgres") return nameParts(table).map((part) => quoted(kind, part)).join(".");
  return `${quoted(kind, database)}.${quoted(kind, table)}`;
}

export function selectStatement(kind: ConnectionKind, database: string, table: string): string {
  return ["SELECT *", `FROM ${quoteTableReference(kind, database, table)}`, "LIMIT 100;"].join("\n");
}

const literal = (text: string) => text.replaceAll("'", "''");

/** The columns of the table, by the engine's own way of listing them. */
export function structureStatement(kind: ConnectionKind, database: string, table: string): string {
  if (kind === "mysql") return `SHOW FULL COLUMNS FROM ${quoteTableReference(kind, database, table)};`;
  // SQLite lists only its main schema, so a full stop there is part of the table's own name.
  if (kind === "sqlite") return `PRAGMA table_info('${literal(table)}');`;
  const parts = nameParts(table);
  const name = literal(parts[parts.length - 1] || table);
  const schema = literal(parts.length >= 2 ? parts[0] : "public");
  return [
    "SELECT column_name, data_type, is_nullable, column_default",
    "FROM information_schema.columns",
    `WHERE table_schema = '${schema}' AND table_name = '${name}'`,
    "ORDER BY ordinal_position;",
  ].join("\n");
}
