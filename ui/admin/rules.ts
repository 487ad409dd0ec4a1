// The two checks of the administration dialogs: a new table's name, and the typed name that
// confirms a destructive action.

const TABLE_NAME = /^[a-zA-Z_][a-zA-Z0-9_]*$/;

/** An ASCII letter or underscore, then letters, digits and underscores; surrounding spaces are
 *  dropped before the check and before sending. */
export function isValidTableName(typed: string): boolean {
  return TABLE_NAME.test(typed.trim());
}

/** Only the exact name confirms: same letter case, nothing trimmed. */
export function isActionConfirmed(typed: string, table: string): boolean {
  return typed === table;
}
