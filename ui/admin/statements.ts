// The statements that the table menu places in a new query tab: a first look at the rows and
// the table's columns, quoted for the profile's engine. Nothing here runs them.

import { listedNameParts, quoteIdentifier } from "../schema/identifiers";
import type { ConnectionKind } from "../workspace/records";

/** The table as a query names it: SQLite by itself, PostgreSQL by its dotted parts, MySQL with its database. */
export function quoteTableReference(kind: ConnectionKind, database: string, table: string): string {
  if (kind === "sqlite") return quoteIdentifier(kind, table);
  if (kind === "postgres")
    return listedNameParts(table)
      .map((part) => quoteIdentifier(kind, part))
      .join(".");
  return `${quoteIdentifier(kind, database)}.${quoteIdentifier(kind, table)}`;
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
  const parts = listedNameParts(table);
  const name = literal(parts[parts.length - 1] || table);
  const schema = literal(parts.length >= 2 ? parts[0] : "public");
  return [
    "SELECT column_name, data_type, is_nullable, column_default",
    "FROM information_schema.columns",
    `WHERE table_schema = '${schema}' AND table_name = '${name}'`,
    "ORDER BY ordinal_position;",
  ].join("\n");
}
