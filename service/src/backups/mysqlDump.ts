// Plain SQL dump of one MySQL or MariaDB database, read in a single consistent snapshot on a
// connection of its own. The file restores into an empty database with the mysql client:
// tables as SHOW CREATE TABLE gives them, rows, views and triggers. Stored routines and
// events are not written. Non-transactional tables (MyISAM) are read as they are at that moment.
import mysql from "mysql2";
import type { DumpSink } from "../engines/engine";
import { backticked } from "../engines/identifiers";
import { untilAborted } from "./abort";
import { DumpProgress } from "./dumpProgress";
import { commentText, InsertBatcher, type DumpConnection } from "./sqlDump";

type Value = Buffer | null;
type Kind = "number" | "binary" | "bit" | "text";

const NUMERIC = new Set(["tinyint", "smallint", "mediumint", "int", "integer", "bigint", "decimal", "numeric", "float", "double", "real"]);
const BINARY = new Set([
  "binary", "varbinary", "tinyblob", "blob", "mediumblob", "longblob", "geometry", "point", "linestring",
  "polygon", "multipoint", "multilinestring", "multipolygon", "geometrycollection", "geomcollection",
]);

interface TableInfo {
  name: string;
  type: string;
  rows: number | null;
  bytes: number;
}

interface ColumnInfo {
  table: string;
  name: string;
  kind: Kind;
  generated: boolean;
}

export async function dumpMysql(conn: DumpConnection, sink: DumpSink): Promise<void> {
  sink.signal.throwIfAborted();
  const connection = mysql.createConnection({
    host: conn.host,
    port: conn.port,
    user: conn.user,
    password: conn.password,
    database: conn.database,
    charset: "utf8mb4",
    multipleStatements: false,
  });
  connection.on("error", () => undefined); // failures surface through the pending query
  const onAbort = () => closeNow(connection);
  sink.signal.addEventListener("abort", onAbort, { once: true });
  try {
    await untilAborted(sink.signal, new MysqlDump(connection, sink).run(conn.database));
  } finally {
    sink.signal.removeEventListener("abort", onAbort);
    closeNow(connection);
  }
}

/** Closes the socket at once. The driver's destroy() only half-closes it, and a server blocked
 *  writing rows to a paused reader would then wait forever; a closed socket ends its statement. */
function closeNow(connection: mysql.Connection): void {
  (connection as unknown as { stream?: { destroy(): void } }).stream?.destroy();
  connection.destroy();
}

class MysqlDump {
  constructor(
    private readonly connection: mysql.Connection,
    private readonly sink: DumpSink,
  ) {}

  private rows<T>(sql: string, values: unknown[] = []): Promise<T[]> {
    this.sink.signal.throwIfAborted();
    return new Promise((resolve, reject) => {
      this.connection.query(sql, values, (error, rows) => (error ? reject(error) : resolve(rows as T[])));
    });
  }

  async run(database: string): Promise<void> {
    // Backquoted names in SHOW CREATE, and TIMESTAMP values read and restored in UTC.
    await this.rows("SET SESSION sql_mode = '', SESSION sql_quote_show_create = 1, SESSION time_zone = '+00:00'");
    await this.rows("SET SESSION TRANSACTION ISOLATION LEVEL REPEATABLE READ");
    await this.rows("START TRANSACTION WITH CONSISTENT SNAPSHOT, READ ONLY");

    const [{ version }] = await this.rows<{ version: string }>("SELECT VERSION() AS version");
    await this.sink.write(
      `-- Tolvanex_DB backup of the MySQL/MariaDB database ${commentText(backticked(database))}\n` +
        `-- Server ${commentText(version)}, written ${new Date().toISOString()}\n` +
        `-- Restore into an empty database, e.g.: mysql <database> < <this file>\n\n` +
        `SET NAMES utf8mb4;\nSET time_zone = '+00:00';\nSET foreign_key_checks = 0;\n` +
        `SET unique_checks = 0;\nSET sql_mode = 'NO_AUTO_VALUE_ON_ZERO';\n`,
    );

    const all = await this.tables(database);
    const tables = all.filter((t) => t.type !== "VIEW");
    const progress = new DumpProgress(this.sink, tables);
    progress.structure();
    const columns = await this.columns(database);

    for (const [index, table] of tables.entries()) {
      const [create] = await this.rows<Record<string, string>>(`SHOW CREATE TABLE ${backticked(table.name)}`);
      await this.sink.write(`\n-- Table ${commentText(backticked(table.name))}\n${create["Create Table"]};\n`);
      await this.writeRows(table, columns.filter((c) => c.table === table.name && !c.generated), progress, index);
      progress.tableDone(index);
    }

    progress.finishing();
    await this.writeViews(all.filter((t) => t.type === "VIEW").map((t) => t.name));
    await this.writeTriggers(database);
    await this.sink.write("\nSET foreign_key_checks = 1;\nSET unique_checks = 1;\n");
    await this.rows("COMMIT");
  }

  private async tables(database: string): Promise<TableInfo[]> {
    const rows = await this.rows<{ name: string; type: string; rows: number | null; bytes: number | null }>(
      `SELECT TABLE_NAME AS name, TABLE_TYPE AS type, TABLE_ROWS AS \`rows\`, DATA_LENGTH AS bytes
         FROM information_schema.TABLES
        WHERE TABLE_SCHEMA = ? AND TABLE_TYPE IN ('BASE TABLE', 'SYSTEM VERSIONED', 'VIEW')
        ORDER BY TABLE_NAME`,
      [database],
    );
    return rows.map((r) => ({ name: r.name, type: r.type, rows: r.rows === null ? null : Number(r.rows), bytes: Number(r.bytes ?? 0) }));
  }

  private async columns(database: string): Promise<ColumnInfo[]> {
    const rows = await this.rows<{ table: string; name: string; type: string; extra: string }>(
      `SELECT TABLE_NAME AS \`table\`, COLUMN_NAME AS name, DATA_TYPE AS type, EXTRA AS extra
         FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = ? ORDER BY TABLE_NAME, ORDINAL_POSITION`,
      [database],
    );
    return rows.map((r) => {
      const type = r.type.toLowerCase();
      const kind: Kind = type === "bit" ? "bit" : NUMERIC.has(type) ? "number" : BINARY.has(type) ? "binary" : "text";
      return { table: r.table, name: r.name, kind, generated: /\b(VIRTUAL|STORED|PERSISTENT) GENERATED\b/i.test(r.extra) };
    });
  }

  private async writeRows(table: TableInfo, columns: ColumnInfo[], progress: DumpProgress, index: number): Promise<void> {
    if (columns.length === 0) return;
    const names = columns.map((c) => backticked(c.name)).join(", ");
    const batch = new InsertBatcher(this.sink, `INSERT INTO ${backticked(table.name)} (${names}) VALUES`);
    const kinds = columns.map((c) => c.kind);
    let count = 0;
    progress.rows(index, 0);
    await this.stream(`SELECT ${names} FROM ${backticked(table.name)}`, (row) => {
      count++;
      if (!batch.push(rowLiteral(row, kinds))) return null;
      progress.rows(index, count);
      return batch.flush();
    });
    await batch.flush();
    progress.rows(index, count);
  }

  /** Streams the rows of `sql` as raw bytes; the reading pauses while `onRow`'s promise runs. */
  private stream(sql: string, onRow: (row: Value[]) => Promise<void> | null): Promise<void> {
    this.sink.signal.throwIfAborted();
    return new Promise((resolve, reject) => {
      let failed = false;
      const fail = (error: unknown) => {
        if (failed) return;
        failed = true;
        reject(error);
      };
      const query = this.connection.query({ sql, rowsAsArray: true, typeCast: false });
      query.on("error", fail);
      query.on("result", (row) => {
        const pending = onRow(row as unknown as Value[]);
        if (!pending) return;
        this.connection.pause();
        pending.then(() => this.connection.resume(), (error: unknown) => {
          fail(error);
          closeNow(this.connection);
        });
      });
      query.on("end", () => {
        if (!failed) resolve();
      });
    });
  }

  private async writeViews(names: string[]): Promise<void> {
    const views = new Map<string, string>();
    for (const name of names) {
      const [row] = await this.rows<Record<string, string>>(`SHOW CREATE VIEW ${backticked(name)}`);
      views.set(name, withoutDefiner(row["Create View"]));
    }
    if (views.size === 0) return;
    await this.sink.write(`\n-- Views\n${orderViews(views).map((sql) => `${sql};`).join("\n")}\n`);
  }

  /** Last, so that they do not fire while the rows are restored. Their bodies hold
   *  semicolons, so the mysql client is told another statement delimiter. */
  private async writeTriggers(database: string): Promise<void> {
    const triggers = await this.rows<{ Trigger: string }>(`SHOW TRIGGERS FROM ${backticked(database)}`);
    const statements: string[] = [];
    for (const { Trigger: name } of triggers) {
      const [row] = await this.rows<Record<string, string>>(`SHOW CREATE TRIGGER ${backticked(name)}`);
      statements.push(`${withoutDefiner(row["SQL Original Statement"])};;`);
    }
    if (statements.length === 0) return;
    await this.sink.write(`\n-- Triggers\nDELIMITER ;;\n${statements.join("\n")}\nDELIMITER ;\n`);
  }
}

/** The definer may not exist where the file is restored; the restoring user becomes it. */
function withoutDefiner(sql: string): string {
  return sql.replace(/\s+DEFINER\s*=\s*(`[^`]*`|'[^']*'|\S+)@(`[^`]*`|'[^']*'|\S+)/i, "");
}

/** Views in an order where each comes after the views its text names. */
function orderViews(views: Map<string, string>): string[] {
  const ordered: string[] = [];
  const placed = new Set<string>();
  const visiting = new Set<string>();
  const place = (name: string) => {
    if (placed.has(name) || visiting.has(name)) return;
    visiting.add(name);
    const sql = views.get(name)!;
    const body = sql.slice(sql.search(/\sAS\s/i));
    for (const other of views.keys()) if (other !== name && body.includes(backticked(other))) place(other);
    visiting.delete(name);
    placed.add(name);
    ordered.push(sql);
  };
  for (const name of views.keys()) place(name);
  return ordered;
}

function rowLiteral(row: Value[], kinds: Kind[]): string {
  let text = "(";
  for (let i = 0; i < row.length; i++) text += (i === 0 ? "" : ", ") + literal(row[i], kinds[i]);
  return `${text})`;
}

/** A raw value as a literal that restores the same bytes. */
export function literal(value: Value, kind: Kind): string {
  if (value === null) return "NULL";
  switch (kind) {
    case "number":
      return value.toString("latin1");
    case "binary":
      return value.length === 0 ? "''" : `X'${value.toString("hex")}'`;
    case "bit":
      return `b'${Array.from(value, (byte) => byte.toString(2).padStart(8, "0")).join("")}'`;
    case "text":
      return quoteString(value.toString("utf8"));
  }
}

// A double quote needs no escape inside single quotes; JSON text is full of them.
const SPECIAL = /[\0\n\r\x1a'\\]/g;
const HAS_SPECIAL = /[\0\n\r\x1a'\\]/;
const ESCAPES: Record<string, string> = { "\0": "\\0", "\n": "\\n", "\r": "\\r", "\x1a": "\\Z", "'": "\\'", "\\": "\\\\" };

function quoteString(text: string): string {
  // Most values need no escape; testing first spares the replace for them.
  return `'${HAS_SPECIAL.test(text) ? text.replace(SPECIAL, (ch) => ESCAPES[ch]) : text}'`;
}
