// Plain SQL dump of one MySQL or MariaDB database, read in a single consistent snapshot on a
// connection of its own; the fallback when no fitting dump program is installed. The file
// restores into an empty database with the mysql client: sequences with their positions,
// tables as SHOW CREATE TABLE gives them, rows (each value written as a literal by the server
// itself), stored procedures and functions, views, triggers and events, each routine, trigger
// and event under the SQL mode it was created with. Definers and grants are not written: the
// restoring user becomes the definer. Non-transactional tables (MyISAM) are read as they are
// at that moment.
import mysql from "mysql2";
import type { DumpSink } from "../engines/engine";
import { backticked } from "../engines/identifiers";
import { coreSocket } from "../engines/mysqlDriver";
import { conflict } from "../errors";
import { untilAborted } from "./abort";
import { BUILT_IN_DUMP_END, BUILT_IN_DUMP_ENDS } from "./dumpEnd";
import { DumpProgress } from "./dumpProgress";
import { commentText, InsertBatcher, orderByDependencies, type DumpConnection } from "./sqlDump";

type Kind = "number" | "binary" | "bit" | "text";

const NUMERIC = new Set([
  "tinyint",
  "smallint",
  "mediumint",
  "int",
  "integer",
  "bigint",
  "decimal",
  "numeric",
  "float",
  "double",
  "real",
]);
const BINARY = new Set([
  "binary",
  "varbinary",
  "tinyblob",
  "blob",
  "mediumblob",
  "longblob",
  "geometry",
  "point",
  "linestring",
  "polygon",
  "multipoint",
  "multilinestring",
  "multipolygon",
  "geometrycollection",
  "geomcollection",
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
  coreSocket(connection).destroy();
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
        `${BUILT_IN_DUMP_ENDS}\n` +
        `-- Definers and grants are not written: the restoring user becomes the definer.\n` +
        `-- Restore into an empty database, e.g.: mysql <database> < <this file>\n\n` +
        `SET NAMES utf8mb4;\nSET time_zone = '+00:00';\nSET foreign_key_checks = 0;\n` +
        `SET unique_checks = 0;\nSET sql_mode = '${RESTORE_SQL_MODE}';\n`,
    );

    const all = await this.tables(database);
    const tables = all.filter((t) => t.type !== "VIEW" && t.type !== "SEQUENCE");
    const progress = new DumpProgress(this.sink, tables);
    progress.structure();
    await this.writeSequences(all.filter((t) => t.type === "SEQUENCE").map((t) => t.name));
    const columns = await this.columns(database);

    for (const [index, table] of tables.entries()) {
      const [create] = await this.rows<Record<string, string>>(`SHOW CREATE TABLE ${backticked(table.name)}`);
      await this.sink.write(`\n-- Table ${commentText(backticked(table.name))}\n${create["Create Table"]};\n`);
      await this.writeRows(
        table,
        columns.filter((c) => c.table === table.name && !c.generated),
        progress,
        index,
      );
      progress.tableDone(index);
    }

    progress.finishing();
    // Views may call the routines, so these come first; a routine's body is not checked
    // until it runs.
    await this.writeRoutines(database);
    await this.writeViews(all.filter((t) => t.type === "VIEW").map((t) => t.name));
    await this.writeTriggers(database);
    await this.writeEvents(database);
    await this.sink.write(
      `\nSET time_zone = '+00:00';\nSET sql_mode = '${RESTORE_SQL_MODE}';\nSET foreign_key_checks = 1;\nSET unique_checks = 1;\n`,
    );
    await this.rows("COMMIT");
    await this.sink.write(`\n${BUILT_IN_DUMP_END}\n`);
  }

  private async tables(database: string): Promise<TableInfo[]> {
    const rows = await this.rows<{ name: string; type: string; rows: number | null; bytes: number | null }>(
      `SELECT TABLE_NAME AS name, TABLE_TYPE AS type, TABLE_ROWS AS \`rows\`, DATA_LENGTH AS bytes
         FROM information_schema.TABLES
        WHERE TABLE_SCHEMA = ? AND TABLE_TYPE IN ('BASE TABLE', 'SYSTEM VERSIONED', 'VIEW', 'SEQUENCE')
        ORDER BY TABLE_NAME`,
      [database],
    );
    return rows.map((r) => ({
      name: r.name,
      type: r.type,
      rows: r.rows === null ? null : Number(r.rows),
      bytes: Number(r.bytes ?? 0),
    }));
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
      return {
        table: r.table,
        name: r.name,
        kind,
        generated: /\b(VIRTUAL|STORED|PERSISTENT) GENERATED\b/i.test(r.extra),
      };
    });
  }

  /** Sequences (MariaDB), before the tables whose defaults may use them, each set to give
   *  next the value it would give next here. */
  private async writeSequences(names: string[]): Promise<void> {
    const statements: string[] = [];
    for (const name of names) {
      const [create] = await this.rows<Record<string, string>>(`SHOW CREATE SEQUENCE ${backticked(name)}`);
      const [state] = await this.rows<{ next: string }>(
        `SELECT next_not_cached_value AS next FROM ${backticked(name)}`,
      );
      statements.push(`${create["Create Table"]};`, `SELECT SETVAL(${backticked(name)}, ${BigInt(state.next)}, 0);`);
    }
    await this.writeSection("Sequences", statements);
  }

  private async writeRows(
    table: TableInfo,
    columns: ColumnInfo[],
    progress: DumpProgress,
    index: number,
  ): Promise<void> {
    if (columns.length === 0) return;
    const names = columns.map((c) => backticked(c.name)).join(", ");
    const batch = new InsertBatcher(this.sink, `INSERT INTO ${backticked(table.name)} (${names}) VALUES`);
    const literals = columns.map((c) => literalSql(backticked(c.name), c.kind)).join(", ', ', ");
    let count = 0;
    progress.rows(index, 0);
    await this.stream(`SELECT CONCAT('(', ${literals}, ')') FROM ${backticked(table.name)}`, (row) => {
      count++;
      if (!batch.push(row)) return null;
      progress.rows(index, count);
      return batch.flush();
    });
    await batch.flush();
    progress.rows(index, count);
  }

  /** Streams the one column of `sql`'s rows as raw bytes; the reading pauses while `onRow`'s
   *  promise runs. */
  private stream(sql: string, onRow: (value: Buffer) => Promise<void> | null): Promise<void> {
    this.sink.signal.throwIfAborted();
    return new Promise((resolve, reject) => {
      let failed = false;
      const fail = (error: unknown) => {
        this.connection.off("error", fail);
        if (failed) return;
        failed = true;
        reject(error);
      };
      const query = this.connection.query({ sql, rowsAsArray: true, typeCast: false });
      // A lost connection is told to the connection alone, never to a query without a callback.
      this.connection.on("error", fail);
      query.on("error", fail);
      query.on("result", (row) => {
        const pending = onRow((row as unknown as Buffer[])[0]);
        if (!pending) return;
        this.connection.pause();
        pending.then(
          () => this.connection.resume(),
          (error: unknown) => {
            fail(error);
            closeNow(this.connection);
          },
        );
      });
      query.on("end", () => {
        this.connection.off("error", fail);
        if (!failed) resolve();
      });
    });
  }

  /** Stored procedures and functions, each under its own SQL mode. */
  private async writeRoutines(database: string): Promise<void> {
    const routines = await this.rows<{ name: string; type: "PROCEDURE" | "FUNCTION" }>(
      `SELECT ROUTINE_NAME AS name, ROUTINE_TYPE AS type FROM information_schema.ROUTINES
        WHERE ROUTINE_SCHEMA = ? AND ROUTINE_TYPE IN ('PROCEDURE', 'FUNCTION') ORDER BY ROUTINE_TYPE, ROUTINE_NAME`,
      [database],
    );
    const statements: string[] = [];
    for (const { name, type } of routines) {
      const [row] = await this.rows<Record<string, string | null>>(`SHOW CREATE ${type} ${backticked(name)}`);
      const column = type === "PROCEDURE" ? "Create Procedure" : "Create Function";
      statements.push(...underMode(row.sql_mode, created(row[column], name)));
    }
    await this.writeDelimited("Routines", statements);
  }

  private async writeViews(names: string[]): Promise<void> {
    const views: { key: string; rank: number; sql: string }[] = [];
    for (const [rank, name] of names.entries()) {
      const [row] = await this.rows<Record<string, string>>(`SHOW CREATE VIEW ${backticked(name)}`);
      views.push({ key: name, rank, sql: withoutDefiner(row["Create View"]) });
    }
    // Each after the views its text names.
    const needs = views.flatMap((view) => {
      const body = view.sql.slice(view.sql.search(/\sAS\s/i));
      return views
        .filter((other) => other !== view && body.includes(backticked(other.key)))
        .map((other): [string, string] => [view.key, other.key]);
    });
    await this.writeSection(
      "Views",
      orderByDependencies(views, needs).map((v) => `${v.sql};`),
    );
  }

  /** After the rows, so that they do not fire while the rows are restored. */
  private async writeTriggers(database: string): Promise<void> {
    const triggers = await this.rows<{ Trigger: string }>(`SHOW TRIGGERS FROM ${backticked(database)}`);
    const statements: string[] = [];
    for (const { Trigger: name } of triggers) {
      const [row] = await this.rows<Record<string, string | null>>(`SHOW CREATE TRIGGER ${backticked(name)}`);
      statements.push(...underMode(row.sql_mode, created(row["SQL Original Statement"], name)));
    }
    await this.writeDelimited("Triggers", statements);
  }

  /** Each event under the SQL mode and time zone it was created with. */
  private async writeEvents(database: string): Promise<void> {
    const events = await this.rows<{ name: string }>(
      "SELECT EVENT_NAME AS name FROM information_schema.EVENTS WHERE EVENT_SCHEMA = ? ORDER BY EVENT_NAME",
      [database],
    );
    const statements: string[] = [];
    for (const { name } of events) {
      const [row] = await this.rows<Record<string, string | null>>(`SHOW CREATE EVENT ${backticked(name)}`);
      statements.push(
        `SET time_zone = ${quoteString(row.time_zone ?? "SYSTEM")};;`,
        ...underMode(row.sql_mode, created(row["Create Event"], name)),
      );
    }
    await this.writeDelimited("Events", statements);
  }

  private async writeSection(title: string, statements: string[]): Promise<void> {
    if (statements.length === 0) return;
    await this.sink.write(`\n-- ${title}\n${statements.join("\n")}\n`);
  }

  /** Statements whose bodies hold semicolons, so the mysql client is told another delimiter. */
  private async writeDelimited(title: string, statements: string[]): Promise<void> {
    if (statements.length === 0) return;
    await this.sink.write(`\n-- ${title}\nDELIMITER ;;\n${statements.join("\n")}\nDELIMITER ;\n`);
  }
}

/** The SQL mode the rows are restored under: none that would refuse or change a value. */
const RESTORE_SQL_MODE = "NO_AUTO_VALUE_ON_ZERO";

/** A definition from SHOW CREATE, without its definer. The server shows none (null) to a
 *  user who may not see it, and then the backup could not be whole. */
function created(sql: string | null | undefined, name: string): string {
  if (!sql)
    throw conflict(`No se pudo leer la definición de ${backticked(name)}: el usuario no tiene permiso para verla.`);
  return withoutDefiner(sql);
}

/** `statement`, for a DELIMITER ;; block, preceded by the SQL mode it is created under. */
function underMode(mode: string | null | undefined, statement: string): string[] {
  return [`SET sql_mode = ${quoteString(mode ?? "")};;`, `${statement};;`];
}

/** The definer may not exist where the file is restored; the restoring user becomes it. */
function withoutDefiner(sql: string): string {
  return sql.replace(/\s+DEFINER\s*=\s*(`[^`]*`|'[^']*'|\S+)@(`[^`]*`|'[^']*'|\S+)/i, "");
}

/** SQL that has the server write a column's value as a literal that restores the same bytes,
 *  and never NULL itself, which would make CONCAT lose the row. Text is converted to the
 *  connection's character set so that columns of different sets join. */
function literalSql(column: string, kind: Kind): string {
  switch (kind) {
    case "number":
      return `IFNULL(${column}, 'NULL')`;
    case "binary":
      return `IF(${column} IS NULL, 'NULL', CONCAT('X''', HEX(${column}), ''''))`;
    case "bit":
      return `IF(${column} IS NULL, 'NULL', CONCAT('b''', BIN(${column}), ''''))`;
    case "text":
      // QUOTE leaves line breaks as they are, and the mysql client would drop a carriage return.
      return `REPLACE(REPLACE(CONVERT(QUOTE(${column}) USING utf8mb4), CHAR(13 USING utf8mb4), '\\\\r'), CHAR(10 USING utf8mb4), '\\\\n')`;
  }
}

const SPECIAL = /[\0\n\r\x1a'\\]/g;
const ESCAPES: Record<string, string> = {
  "\0": "\\0",
  "\n": "\\n",
  "\r": "\\r",
  "\x1a": "\\Z",
  "'": "\\'",
  "\\": "\\\\",
};

function quoteString(text: string): string {
  return `'${text.replace(SPECIAL, (ch) => ESCAPES[ch])}'`;
}
