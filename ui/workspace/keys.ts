// Keys of the workspace: strings joined with colons.

/** "{connectionId}:{database}" */
export function databaseKey(connectionId: string, database: string): string {
  return `${connectionId}:${database}`;
}

/** "{connectionId}:{database}:{table}", also the key of the table's tab. */
export function tableKey(connectionId: string, database: string, table: string): string {
  return `${connectionId}:${database}:${table}`;
}

/** The key of a database node's "Queries" or "Backups" section. */
export function sectionKey(dbKey: string, section: "queries" | "backups"): string {
  return `${dbKey}:${section}`;
}

/** "objects:{connectionId}:{database}", the key of the Objects tab. */
export function objectsKey(connectionId: string, database: string): string {
  return `objects:${connectionId}:${database}`;
}
