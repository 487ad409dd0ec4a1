// What the SQL editor completes and in which dialect: derived from the shown tab's profile and
// the schema caches of its database.

import { computed } from "@preact/signals";
import { columnsByDatabase, tablesByDatabase } from "../schema/state";
import { activeQueryDatabaseKey, activeQueryProfile } from "./state";

export type SqlDialectName = "postgres" | "sqlite" | "mysql";

export interface ColumnCompletion {
  label: string;
  type: "property";
  /** The column's type. */
  detail: string;
}

/** Table name → its column completions. */
export type CompletionSchema = Record<string, ColumnCompletion[]>;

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

/** Exactly the cached table names, each with its cached columns or none. */
export const completionSchema = computed<CompletionSchema>(() => {
  const columns = columnMap.value ?? {};
  return Object.fromEntries(
    (tableNames.value ?? []).map((table) => [
      table,
      (Object.hasOwn(columns, table) ? columns[table] : []).map((column) => ({
        label: column.name,
        type: "property" as const,
        detail: column.type,
      })),
    ]),
  );
});
