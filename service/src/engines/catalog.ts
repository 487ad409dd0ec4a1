// What a network engine knows of its server's SQL: how it lists what the server holds, how it
// writes names, and the statements that create and change tables. Each question runs on the pool
// that the shared engine (serverEngine.ts) hands over.
import type { Cell, ColumnInfo, TableAction, TableSummary } from "./engine";
import type { SqlDialect, TableShape } from "./tableRules";

export interface Catalog<Pool> {
  readonly dialect: SqlDialect;
  /** The longest table name the server keeps whole. */
  readonly nameMaxLength: number;

  /** Database names reachable through the session; `pool` is the home database's. */
  databases(pool: Pool): Promise<string[]>;
  /** Server version text; `pool` is the home database's. */
  version(pool: Pool): Promise<string>;
  tables(pool: Pool, database: string): Promise<string[]>;
  /** The tables overview's rows, with the server's estimate of each table's rows. */
  tableSummaries(pool: Pool, database: string): Promise<ListedTable[]>;
  columns(pool: Pool, database: string): Promise<Record<string, ColumnInfo[]>>;
  /** A table's columns and primary key; no columns when there is no such table. */
  tableShape(pool: Pool, database: string, table: string): Promise<TableShape>;
  /** The table as written in SQL. */
  tableRef(database: string, table: string): string;
  /** The statement that creates table `name` (already checked) with an auto-increment key "id". */
  createTableSql(database: string, name: string): string;
  /** The statement of a table action, which may depend on what the table is (a view…). */
  tableActionSql(pool: Pool, database: string, table: string, action: TableAction): Promise<string>;
}

/** A row of the tables overview as the catalog lists it. */
export interface ListedTable {
  /** `rows` holds the server's estimate. */
  summary: TableSummary;
  /** For a table whose rows can be counted (not a view, and one the user may read): the table
   *  as written in SQL and the bytes of its data. */
  countable: { ref: string; bytes: number } | null;
}

/** Tables at most this large (bytes of data) get an exact row count in the tables overview;
 *  bigger ones show the server's estimate, which is instant. */
const EXACT_COUNT_MAX_BYTES = 8 * 1024 * 1024;

/** The overview's rows with small tables counted exactly, in one statement that `read` runs: the
 *  server's estimate is often missing or stale for them, and counting them is cheap. */
export async function countSmallTables(
  tables: ListedTable[],
  read: (sql: string) => Promise<Cell[][]>,
): Promise<TableSummary[]> {
  const counts = tables.flatMap(({ countable }, index) =>
    countable && countable.bytes <= EXACT_COUNT_MAX_BYTES ? [`SELECT ${index}, count(*) FROM ${countable.ref}`] : [],
  );
  const exact = new Map<number, number>();
  if (counts.length > 0) {
    try {
      for (const [index, count] of await read(counts.join(" UNION ALL "))) exact.set(Number(index), Number(count));
    } catch {
      // A table that cannot be read right now (a broken view, a missing engine) keeps its estimate.
    }
  }
  return tables.map(({ summary }, index) => ({ ...summary, rows: exact.get(index) ?? summary.rows }));
}

/** Each table's columns in the order listed, from (table, column) pairs; built from entries, so
 *  that a table of any name, "__proto__" too, is a member of its own. */
export function columnsByTable(pairs: [string, ColumnInfo][]): Record<string, ColumnInfo[]> {
  const tables = new Map<string, ColumnInfo[]>();
  for (const [table, column] of pairs) {
    const columns = tables.get(table);
    if (columns) columns.push(column);
    else tables.set(table, [column]);
  }
  return Object.fromEntries(tables);
}
