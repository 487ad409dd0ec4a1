// Pieces shared by the SQL dumps and restores of the server engines.
import type mysql from "mysql2/promise";
import type pg from "pg";
import type { DumpSink } from "../engines/engine";
import type { ServerAddress } from "../engines/serverAddress";

/** Where a dump connects: the engine's own address (a tunnel's local end when it has one), in
 *  the database to dump. */
export type DumpConnection = ServerAddress & { database: string };

/** How the backups' and restores' own connections name themselves to a PostgreSQL server. */
export const BACKUP_APPLICATION_NAME = "Tolvanex_DB backup";

const MAX_ROWS = 1000;
const MAX_BYTES = 512 * 1024;
const ROW_SEPARATOR = Buffer.from(",\n");
const END = Buffer.from(";\n");

/** Groups rows into multi-row INSERT statements small enough for any server's packet limit. */
export class InsertBatcher {
  private parts: Buffer[] = [];
  private rows = 0;
  private bytes = 0;
  private readonly head: Buffer;

  /** `head` is everything before the rows, e.g. `INSERT INTO "t" ("a", "b") VALUES`. */
  constructor(
    private readonly sink: DumpSink,
    head: string,
  ) {
    this.head = Buffer.from(`${head}\n`);
  }

  /** Adds one row, written as "(v1, v2, …)"; true when the statement is full and should be
   *  flushed before the next row. */
  push(row: Buffer): boolean {
    this.parts.push(this.rows === 0 ? this.head : ROW_SEPARATOR, row);
    this.rows++;
    this.bytes += row.length;
    return this.rows >= MAX_ROWS || this.bytes >= MAX_BYTES;
  }

  async flush(): Promise<void> {
    if (this.rows === 0) return;
    this.parts.push(END);
    const statement = Buffer.concat(this.parts);
    this.parts = [];
    this.rows = 0;
    this.bytes = 0;
    await this.sink.write(statement);
  }
}

/** Text for a comment line of the dump: a line break in a name must not end the comment. */
export function commentText(text: string): string {
  return text.replace(/[\u0000-\u001f\u007f\u2028\u2029]/g, " ");
}

/** `objects` ordered so that each comes after the objects it needs (`needs` holds pairs of
 *  [key of an object, key of an object it needs]; keys that name no object are ignored);
 *  otherwise, and where a cycle leaves no choice, in the order of `rank`. */
export function orderByDependencies<T extends { key: string; rank: number }>(
  objects: T[],
  needs: [string, string][],
): T[] {
  const byKey = new Map(objects.map((o) => [o.key, o]));
  const needed = new Map<string, string[]>();
  for (const [key, need] of needs) {
    if (key !== need && byKey.has(key) && byKey.has(need)) needed.set(key, [...(needed.get(key) ?? []), need]);
  }
  const ordered: T[] = [];
  const state = new Map<string, "visiting" | "placed">();
  const place = (object: T) => {
    if (state.has(object.key)) return;
    state.set(object.key, "visiting");
    const first = (needed.get(object.key) ?? []).map((k) => byKey.get(k)!).sort((a, b) => a.rank - b.rank);
    for (const need of first) place(need);
    state.set(object.key, "placed");
    ordered.push(object);
  };
  for (const object of [...objects].sort((a, b) => a.rank - b.rank)) place(object);
  return ordered;
}

/** Runs `work` on a connection of its own to `conn`, closed afterwards. */
export async function withPostgres<T>(conn: DumpConnection, work: (client: pg.Client) => Promise<T>): Promise<T> {
  // Each driver loads when its engine first needs it, not with these shared helpers.
  const { default: driver } = await import("pg");
  const client = new driver.Client({ ...conn, application_name: BACKUP_APPLICATION_NAME });
  client.on("error", () => undefined); // failures surface through the pending query
  try {
    await client.connect();
    return await work(client);
  } finally {
    await client.end().catch(() => undefined);
  }
}

/** Runs `work` on a connection of its own to `conn`, closed afterwards. */
export async function withMysql<T>(
  conn: DumpConnection,
  work: (connection: mysql.Connection) => Promise<T>,
): Promise<T> {
  const { default: driver } = await import("mysql2/promise");
  const connection = await driver.createConnection({
    host: conn.host,
    port: conn.port,
    user: conn.user,
    password: conn.password,
    database: conn.database,
    charset: "utf8mb4",
  });
  try {
    return await work(connection);
  } finally {
    connection.destroy();
  }
}
