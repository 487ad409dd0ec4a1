import Database from "better-sqlite3";
import { existsSync, statSync } from "node:fs";
import { dirname } from "node:path";
import { csvLines } from "../../../contract/csv";
import { invalid, notFound } from "../errors";
import { toCell } from "./cells";
import type { Cell, ColumnInfo, QueryOutcome, RowsPage, RowsPageRequest, TableAction, TableSummary } from "./engine";
import { QUERY_BATCH_ROWS } from "./queryRuns";
import { doubleQuoted } from "./identifiers";
import { splitStatements } from "./statements";
import { checkNewTableName } from "./tableName";
import {
  checkOneRow,
  deleteStatement,
  exportStatement,
  hexToBinary,
  insertStatement,
  keyParam,
  pageStatements,
  requireTable,
  updateStatement,
  type Bind,
  type Statement,
  type SqlDialect,
  type TableColumn,
  type TableShape,
} from "./tableRules";

const DIALECT: SqlDialect = { quote: doubleQuoted, param: () => "?", defaultRow: "DEFAULT VALUES", keyMatch };

/** A function of each session: text as the page reads it, where bytes that are not UTF-8 read
 *  as U+FFFD. The driver decodes its argument as it decodes a row's text. */
const SHOWN_TEXT = "tolvanex_shown_text";

/** Any column may hold a value of any kind, whatever its declared type, and a cell does not
 *  always tell which: "0x00ff" is that text or those bytes, "Infinity" that text or the float,
 *  digits beyond a double's reach that text or the integer. The key matches any of them, and a
 *  row change that then finds two rows touches neither. NULL keys are possible (a primary key
 *  that is not an INTEGER one), so keys compare with IS. */
function keyMatch(name: string, value: Cell, column: TableColumn, bind: Bind): string {
  const terms = storedValues(value, column).map((stored) => `${name} IS ${bind(stored)}`);
  // Text that is not valid UTF-8 shows U+FFFD for its bad bytes: only text read the same way
  // finds it. No index serves this, so only such keys pay for the scan.
  if (typeof value === "string" && value.includes("\uFFFD")) terms.push(`${SHOWN_TEXT}(${name}) = ${bind(value)}`);
  return terms.length === 1 ? terms[0] : `(${terms.join(" OR ")})`;
}

function storedValues(value: Cell, column: TableColumn): unknown[] {
  if (typeof value !== "string") return [keyParam(value, column)];
  const integer = /^-?\d+$/.test(value) && !Number.isSafeInteger(Number(value));
  const infinite = value === "Infinity" || value === "-Infinity";
  return [value, hexToBinary(value), infinite ? Number(value) : null, integer ? BigInt(value) : null].filter(
    (stored) => stored !== null,
  );
}

/** The only database of a SQLite connection, named as SQLite names it. */
export const SQLITE_DATABASE = "main";

/** How a SQLite file is opened: "session" creates a missing file, as SQLite does; "probe"
 *  (a connection test) never creates or changes anything. */
export type SqliteOpenMode = "session" | "probe";

/** The synchronous SQLite work of one session. It runs inside the session's worker thread,
 *  so a long statement blocks only that session. */
export class SqliteDatabase {
  private readonly db: Database.Database;

  constructor(path: string, mode: SqliteOpenMode) {
    if (mode === "probe" && !existsSync(path)) {
      // Nothing to read yet: the file would be created on connect if its folder exists.
      if (!isDirectory(dirname(path))) throw notFound(`No existe la carpeta ${dirname(path)}.`);
      this.db = new Database(":memory:");
      return;
    }
    this.db = new Database(path, mode === "probe" ? { readonly: true, fileMustExist: true } : {});
    // Reading the schema makes a file that is not a database fail here rather than later.
    this.db.prepare("SELECT count(*) FROM sqlite_schema").get();
    this.db.function(SHOWN_TEXT, { deterministic: true }, (value) => value);
  }

  close(): void {
    this.db.close();
  }

  version(): string {
    return `SQLite ${(this.db.prepare("SELECT sqlite_version() AS v").get() as { v: string }).v}`;
  }

  /** Runs every statement of `sql` in order and yields the last result set that has columns:
   *  its columns, then its rows in batches. Rows are stepped one at a time, so that the worker
   *  can be ended between any two; the statement that ends the text is read as the caller
   *  takes its rows, without holding them all. Returns the rows changed by the statements
   *  that return none. */
  *query(database: string | null, sql: string): Generator<QueryEvent, QueryOutcome> {
    checkDatabase(database ?? SQLITE_DATABASE);
    let held: { columns: ColumnInfo[]; rows: Cell[][] } | null = null;
    let affectedRows = 0;
    for (const { statement, last } of this.statements(sql)) {
      if (!statement.reader) {
        affectedRows += statement.run().changes;
        continue;
      }
      const rows = statement.safeIntegers(true).raw(true).iterate() as IterableIterator<unknown[]>;
      if (!last) {
        // A later statement may still return columns: this result set is held until then.
        const all = [...rows];
        held = { columns: describeColumns(statement, all), rows: toCells(all) };
        continue;
      }
      held = null;
      yield* streamRows(statement, rows);
    }
    if (held) {
      yield { columns: held.columns };
      for (let start = 0; start < held.rows.length; start += QUERY_BATCH_ROWS)
        yield { rows: held.rows.slice(start, start + QUERY_BATCH_ROWS) };
    }
    return { affectedRows };
  }

  /** The statements of `sql`, each prepared only once the ones before it have run; `last`
   *  tells the one after which only comments follow. */
  private *statements(sql: string): Generator<{ statement: Database.Statement; last: boolean }> {
    const pieces = splitStatements(sql);
    const lastCode = pieces.map((piece) => piece.hasCode).lastIndexOf(true);
    let pending = "";
    for (const [index, piece] of pieces.entries()) {
      if (pending === "" && !piece.hasCode) continue;
      pending += piece.text;
      let statement: Database.Statement;
      try {
        statement = this.db.prepare(pending);
      } catch (error) {
        // A semicolon inside a trigger body: keep reading until the statement is whole.
        if ((error as Error).message === "incomplete input") continue;
        throw error;
      }
      pending = "";
      yield { statement, last: index >= lastCode };
    }
    if (pending.trim() !== "") this.db.prepare(pending);
  }

  /** Every row of `table` in the order of its unsorted pages as CSV: its columns, then its
   *  records in batches, stepped as the caller takes them. Written here, in the session's
   *  thread, so that the service's thread only sends them. */
  *exportCsv(database: string, table: string): Generator<QueryEvent, QueryOutcome> {
    checkDatabase(database);
    const statement = this.db.prepare(exportStatement(DIALECT, doubleQuoted(table), this.requireTable(table), table));
    for (const event of streamRows(
      statement,
      statement.safeIntegers(true).raw(true).iterate() as IterableIterator<unknown[]>,
    )) {
      yield "rows" in event ? { records: csvLines(event.rows) } : event;
    }
    return { affectedRows: 0 };
  }

  tables(database: string): string[] {
    checkDatabase(database);
    return this.tableNames();
  }

  tableSummaries(database: string): TableSummary[] {
    checkDatabase(database);
    const sizes = this.tableSizes();
    return this.tableNames().map((name) => ({
      name,
      rows: this.count(name),
      dataLength: sizes?.get(name) ?? null,
      engine: null,
      createdDate: null,
      modifiedDate: null,
      collation: null,
    }));
  }

  columns(database: string): Record<string, ColumnInfo[]> {
    checkDatabase(database);
    // Entries, not assignments: a table named "__proto__" stays a member of its own.
    return Object.fromEntries(
      this.tableNames().map((table) => [table, this.shape(table).columns.map(({ name, type }) => ({ name, type }))]),
    );
  }

  createTable(database: string, name: string): void {
    checkDatabase(database);
    checkNewTableName(name);
    this.db.exec(`CREATE TABLE ${doubleQuoted(name)} ("id" INTEGER PRIMARY KEY AUTOINCREMENT)`);
  }

  tableAction(database: string, table: string, action: TableAction): void {
    checkDatabase(database);
    this.requireTable(table);
    if (action === "drop") {
      this.db.exec(`DROP TABLE ${doubleQuoted(table)}`);
      return;
    }
    this.db.transaction(() => {
      this.db.exec(`DELETE FROM ${doubleQuoted(table)}`);
      if (
        action === "truncate" &&
        this.db.prepare("SELECT 1 FROM sqlite_schema WHERE name = 'sqlite_sequence'").get()
      ) {
        this.db.prepare("DELETE FROM sqlite_sequence WHERE name = ?").run(table);
      }
    })();
  }

  rows(database: string, table: string, request: RowsPageRequest): RowsPage {
    checkDatabase(database);
    const shape = this.requireTable(table);
    const { page, count } = pageStatements(DIALECT, doubleQuoted(table), shape, request, table);
    const statement = this.db.prepare(page);
    const rows = statement.safeIntegers(true).raw(true).all() as unknown[][];
    return {
      columns: describeColumns(statement, rows),
      rows: toCells(rows),
      primaryKeys: shape.primaryKeys,
      total: this.db.prepare(count).pluck().get() as number,
    };
  }

  updateRow(database: string, table: string, keys: Record<string, Cell>, changes: Record<string, string>): void {
    checkDatabase(database);
    this.changeOneRow(updateStatement(DIALECT, doubleQuoted(table), this.requireTable(table), keys, changes, table));
  }

  insertRow(database: string, table: string, values: Record<string, string>): void {
    checkDatabase(database);
    this.changeOneRow(insertStatement(DIALECT, doubleQuoted(table), this.requireTable(table), values, table));
  }

  deleteRow(database: string, table: string, keys: Record<string, Cell>): void {
    checkDatabase(database);
    this.changeOneRow(deleteStatement(DIALECT, doubleQuoted(table), this.requireTable(table), keys));
  }

  /** Runs one change in a transaction and keeps it only when it touched exactly one row. */
  private changeOneRow({ sql, values }: Statement): void {
    this.db.transaction(() => {
      checkOneRow(this.db.prepare(sql).run(...values).changes);
    })();
  }

  private tableNames(): string[] {
    // SQLite's own tables (sqlite_sequence, sqlite_stat1) are not the user's.
    return this.db
      .prepare(
        "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name",
      )
      .pluck()
      .all() as string[];
  }

  private shape(table: string): TableShape {
    const rows = this.db.prepare("SELECT name, type, pk FROM pragma_table_info(?) ORDER BY cid").all(table) as {
      name: string;
      type: string;
      pk: number;
    }[];
    return {
      columns: rows.map(({ name, type }) => column(name, type)),
      primaryKeys: rows
        .filter((r) => r.pk > 0)
        .sort((a, b) => a.pk - b.pk)
        .map((r) => r.name),
    };
  }

  private requireTable(table: string): TableShape {
    return requireTable(this.shape(table), table);
  }

  private count(table: string): number {
    return this.db
      .prepare(`SELECT count(*) FROM ${doubleQuoted(table)}`)
      .pluck()
      .get() as number;
  }

  /** Bytes of each table's pages, when this SQLite build has the dbstat table. */
  private tableSizes(): Map<string, number> | null {
    try {
      const rows = this.db.prepare("SELECT name, sum(pgsize) AS size FROM dbstat GROUP BY name").all() as {
        name: string;
        size: number;
      }[];
      return new Map(rows.map((r) => [r.name, r.size]));
    } catch {
      return null;
    }
  }
}

export function checkDatabase(database: string): void {
  if (database !== SQLITE_DATABASE) throw invalid(`La base de datos ${database} no existe en esta conexión SQLite.`);
}

/** A column with the kind facts of its declared type, by SQLite's affinity rules: a column
 *  with no declared type takes any value, so an empty text stays a text there. */
function column(name: string, type: string): TableColumn {
  const declared = type.toUpperCase();
  const integer = declared.includes("INT");
  const text = !integer && /CHAR|CLOB|TEXT/.test(declared);
  const blob = !integer && !text && declared.includes("BLOB");
  return { name, type, textual: text || declared === "", binary: blob };
}

/** What a query run yields: the columns of the result set it sends, then batches of its rows
 *  (an export: batches of CSV records). */
export type QueryEvent = { columns: ColumnInfo[] } | { rows: Cell[][] } | { records: string };

/** The columns (typed from the first row when an expression has no declared type), then the
 *  rows in batches; leaving early ends the statement. */
function* streamRows(statement: Database.Statement, rows: IterableIterator<unknown[]>): Generator<QueryEvent> {
  try {
    let batch: unknown[][] = [];
    let first = rows.next();
    yield { columns: describeColumns(statement, first.done ? [] : [first.value]) };
    for (; !first.done; first = rows.next()) {
      batch.push(first.value);
      if (batch.length === QUERY_BATCH_ROWS) {
        yield { rows: toCells(batch) };
        batch = [];
      }
    }
    if (batch.length > 0) yield { rows: toCells(batch) };
  } finally {
    rows.return?.();
  }
}

/** The driver's rows as rows of cells, converted in place (integers arrive as BigInts). */
function toCells(rows: unknown[][]): Cell[][] {
  for (const row of rows) for (let i = 0; i < row.length; i++) row[i] = toCell(row[i]);
  return rows as Cell[][];
}

/** Column names with their declared types; an expression has none, so its type is read from
 *  the first value that is not null. */
function describeColumns(statement: Database.Statement, rows: unknown[][]): ColumnInfo[] {
  return statement.columns().map((column, index) => ({
    name: column.name,
    type: column.type ?? storageClass(rows.find((row) => row[index] !== null)?.[index]),
  }));
}

function storageClass(value: unknown): string {
  if (value === undefined) return "";
  if (typeof value === "bigint") return "INTEGER";
  if (typeof value === "number") return "REAL";
  if (typeof value === "string") return "TEXT";
  return "BLOB";
}

function isDirectory(path: string): boolean {
  try {
    return statSync(path).isDirectory();
  } catch {
    return false;
  }
}
