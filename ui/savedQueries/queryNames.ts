// How the save dialog names a query and finds the saved query that a save replaces.

import type { QueryTab, SavedQuery } from "../workspace/records";

/** The default titles ("consulta.sql", "consulta 3.sql") start the dialog with an empty name. */
const DEFAULT_TITLE = /^consulta( \d+)?$/i;

/** The dialog's first name: the tab's title without its ".sql", empty for a default title. */
export function initialQueryName(title: string): string {
  const name = title.endsWith(".sql") ? title.slice(0, -".sql".length) : title;
  return DEFAULT_TITLE.test(name) ? "" : name;
}

/** What the field's text saves as: trimmed, then one final ".sql" dropped in any letter case. */
export function effectiveQueryName(text: string): string {
  return text.trim().replace(/\.sql$/i, "");
}

type TabCopy = Pick<QueryTab, "connectionId" | "database" | "savedQueryId">;

/**
 * The saved query a save replaces: the one the tab is linked to, else the first of the tab's
 * database whose name equals the given one ignoring letter case.
 */
export function findMatch(queries: SavedQuery[], tab: TabCopy, name: string): SavedQuery | null {
  const linked = tab.savedQueryId ? queries.find((query) => query.id === tab.savedQueryId) : undefined;
  if (linked) return linked;
  const wanted = name.toLocaleLowerCase();
  return (
    queries.find(
      (query) =>
        query.connectionId === tab.connectionId &&
        query.database === tab.database &&
        query.name.toLocaleLowerCase() === wanted,
    ) ?? null
  );
}

/** The saved queries of one database, in the order they were created. */
export function queriesOf(queries: SavedQuery[], connectionId: string, database: string): SavedQuery[] {
  return queries.filter((query) => query.connectionId === connectionId && query.database === database);
}
