// Names written into SQL text, in each dialect's quoting, so that any character is taken
// as part of the name.

/** PostgreSQL and SQLite: "a""b". */
export function doubleQuoted(name: string): string {
  return `"${name.replace(/"/g, '""')}"`;
}

/** MySQL and MariaDB: `a``b`. */
export function backticked(name: string): string {
  return `\`${name.replace(/`/g, "``")}\``;
}
