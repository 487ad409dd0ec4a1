// What the SQL editor completes and in which dialect: derived from the shown tab's profile and
// the schema caches of its database.

import { computed } from "@preact/signals";
import { listedNameParts, writtenName } from "../schema/identifiers";
import { columnsByDatabase, tablesByDatabase } from "../schema/state";
import { activeQueryDatabaseKey, activeQueryProfile } from "./state";

export type SqlDialectName = "postgres" | "sqlite" | "mysql";

/** One name offered by the completion: `label` is the name, `apply` what is written when the
 *  bare name would not run (odd characters, upper case in PostgreSQL, a reserved word). */
export interface NameCompletion {
  label: string;
  /** "type" for tables and schemas, "property" for columns. */
  type: "type" | "property";
  /** A column's type. */
  detail?: string;
  apply?: string;
}

/** A table (or a PostgreSQL schema) and what completes after its ".": its columns. */
export interface CompletionLevel {
  self: NameCompletion;
  children: NameCompletion[];
}

/** Table → its level. The editor reads a full stop in a key as a schema's ("ventas.pedidos");
 *  one inside a name is written "\\.". */
export type CompletionSchema = Record<string, CompletionLevel>;

/** MySQL unless the tab's profile is PostgreSQL or SQLite (also with no profile). */
export const editorDialect = computed<SqlDialectName>(() => {
  const kind = activeQueryProfile.value?.kind;
  return kind === "postgres" || kind === "sqlite" ? kind : "mysql";
});

// Each keeps its reference while its own entry is unchanged, so the schema below is rebuilt
// only when the shown database's lists change, not when another database's do.
const tableNames = computed(() => {
  const key = activeQueryDatabaseKey.value;
  return key ? tablesByDatabase.value[key] : undefined;
});
const columnMap = computed(() => {
  const key = activeQueryDatabaseKey.value;
  return key ? columnsByDatabase.value[key] : undefined;
});

function nameCompletion(dialect: SqlDialectName, name: string, type: NameCompletion["type"]): NameCompletion {
  const written = writtenName(dialect, name);
  return written === name ? { label: name, type } : { label: name, type, apply: written };
}

const schemaKey = (name: string) => name.replaceAll(".", "\\.");

/** Exactly the cached table names, each with its cached columns or none, written as each engine
 *  reads them. A PostgreSQL table outside "public" completes after its schema's ".". */
export const completionSchema = computed<CompletionSchema>(() => {
  const dialect = editorDialect.value;
  const columns = columnMap.value ?? {};
  const levels = new Map<string, CompletionLevel>();
  for (const table of tableNames.value ?? []) {
    const parts = dialect === "postgres" ? listedNameParts(table) : [table];
    // The schema's own entry, so that its name is written as a table's is; a table of "public"
    // with the same name keeps its columns there.
    const schema = schemaKey(parts[0]);
    if (parts.length === 2 && !levels.has(schema))
      levels.set(schema, { self: nameCompletion(dialect, parts[0], "type"), children: [] });
    levels.set(parts.map(schemaKey).join("."), {
      self: nameCompletion(dialect, parts[parts.length - 1], "type"),
      children: (Object.hasOwn(columns, table) ? columns[table] : []).map((column) => ({
        ...nameCompletion(dialect, column.name, "property"),
        detail: column.type,
      })),
    });
  }
  // Own members whatever the names, "__proto__" included.
  return Object.fromEntries(levels);
});
