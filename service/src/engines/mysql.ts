// The MySQL and MariaDB engine: its catalog (what the server holds, and the SQL of its tables)
// over the driver of mysqlDriver.ts, with the server's own backup programs.
import type mysql from "mysql2/promise";
import { dumpMysql } from "../backups/mysqlDump";
import { dumpWithMariadbDump } from "../backups/programDumps";
import { prepareMysqlRestore } from "../backups/serverRestore";
import { notFound } from "../errors";
import { columnsByTable, type Catalog, type ListedTable } from "./catalog";
import type { ColumnInfo, Engine, TableAction } from "./engine";
import { backticked } from "./identifiers";
import { MysqlDriver, rawRows } from "./mysqlDriver";
import type { Carrier, ServerAddress } from "./serverAddress";
import { openServerEngine } from "./serverEngine";
import type { SqlDialect, TableShape } from "./tableRules";

/** Opens a MySQL or MariaDB session; the profile's database, when set, is where queries sent
 *  without a database run, and the login must reach it. */
export function openMysql(address: ServerAddress, carrier?: Carrier): Promise<Engine> {
  return openServerEngine(
    address,
    {
      driver: new MysqlDriver(address),
      catalog: new MysqlCatalog(address.database),
      backups: { programDump: dumpWithMariadbDump, builtInDump: dumpMysql, prepareRestore: prepareMysqlRestore },
    },
    carrier,
  );
}

/** The server's own databases. They are left out of the list, as PostgreSQL's system schemas
 *  are, so the tree shows the user's data; queries still reach them by qualified name. */
const SYSTEM_DATABASES = new Set(["information_schema", "performance_schema", "mysql", "sys"]);

const NO_SUCH_TABLE = 1146;

// MySQL names a geometry collection column "geomcollection".
const GEOMETRY_TYPES = new Set([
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
const TEXT_TYPES = new Set(["char", "varchar", "tinytext", "text", "mediumtext", "longtext", "set"]);
const BINARY_TYPES = new Set(["binary", "varbinary", "tinyblob", "blob", "mediumblob", "longblob"]);

function tableRef(database: string, table: string): string {
  return `${backticked(database)}.${backticked(table)}`;
}

type Row = unknown[];

class MysqlCatalog implements Catalog<mysql.Pool> {
  readonly dialect: SqlDialect = {
    quote: backticked,
    param: () => "?",
    defaultRow: "() VALUES ()",
    // The server's text of a FLOAT read back as a number: what the page showed for it.
    shownNumber: (name) => `CAST(${name} AS CHAR) + 0`,
  };
  /** Longest table name the server accepts, in characters. */
  readonly nameMaxLength = 64;

  /** `profileDatabase` is listed even when it is one of the server's own. */
  constructor(private readonly profileDatabase: string | undefined) {}

  async databases(pool: mysql.Pool): Promise<string[]> {
    const names = (await rawRows(pool, "SHOW DATABASES")).map((r) => String(r[0]));
    return names.filter((n) => !SYSTEM_DATABASES.has(n) || n === this.profileDatabase);
  }

  async version(pool: mysql.Pool): Promise<string> {
    return String((await rawRows(pool, "SELECT VERSION()"))[0][0]);
  }

  async tables(pool: mysql.Pool, database: string): Promise<string[]> {
    const rows = await rawRows(
      pool,
      "SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = ? ORDER BY TABLE_NAME",
      [database],
    );
    return rows.map((r) => String(r[0]));
  }

  /** InnoDB's row figure is an estimate, often wrong for small tables: tables, not views, are
   *  counted when small. */
  async tableSummaries(pool: mysql.Pool, database: string): Promise<ListedTable[]> {
    const rows = await rawRows(
      pool,
      // The dates are written in the session's time zone, which is the server's and not the
      // user's: as seconds since the epoch they name the same instant everywhere.
      `SELECT TABLE_NAME, TABLE_TYPE, ENGINE, TABLE_ROWS, DATA_LENGTH, UNIX_TIMESTAMP(CREATE_TIME), UNIX_TIMESTAMP(UPDATE_TIME),
              TABLE_COLLATION
         FROM information_schema.TABLES WHERE TABLE_SCHEMA = ? ORDER BY TABLE_NAME`,
      [database],
    );
    return rows.map((r) => {
      const view = r[1] === "VIEW";
      return {
        summary: {
          name: String(r[0]),
          rows: view ? null : nullable(r[3]),
          dataLength: nullable(r[4]),
          engine: textOrNull(r[2]),
          createdDate: instant(r[5]),
          modifiedDate: instant(r[6]),
          collation: textOrNull(r[7]),
        },
        countable: view ? null : { ref: tableRef(database, String(r[0])), bytes: Number(r[4] ?? 0) },
      };
    });
  }

  async columns(pool: mysql.Pool, database: string): Promise<Record<string, ColumnInfo[]>> {
    const rows = await rawRows(
      pool,
      `SELECT TABLE_NAME, COLUMN_NAME, COLUMN_TYPE FROM information_schema.COLUMNS
        WHERE TABLE_SCHEMA = ? ORDER BY TABLE_NAME, ORDINAL_POSITION`,
      [database],
    );
    return columnsByTable(
      rows.map(([table, name, type]) => [String(table), { name: String(name), type: String(type) }]),
    );
  }

  /** Read with SHOW (information_schema is far slower). */
  async tableShape(pool: mysql.Pool, database: string, table: string): Promise<TableShape> {
    const ref = tableRef(database, table);
    let described: [Row[], Row[]];
    try {
      described = await Promise.all([
        rawRows(pool, `SHOW FULL COLUMNS FROM ${ref}`),
        rawRows(pool, `SHOW KEYS FROM ${ref} WHERE Key_name = 'PRIMARY'`),
      ]);
    } catch (error) {
      if ((error as { errno?: number }).errno === NO_SUCH_TABLE) return { columns: [], primaryKeys: [] };
      throw error;
    }
    const [fields, keys] = described;
    const columns = fields.map(([name, type]) => {
      const base = /^[a-z]+/i.exec(String(type))?.[0].toLowerCase() ?? "";
      return {
        name: String(name),
        type: String(type),
        textual: TEXT_TYPES.has(base),
        binary: BINARY_TYPES.has(base),
        bit: base === "bit",
        approximate: base === "float",
        geometry: GEOMETRY_TYPES.has(base),
      };
    });
    const primaryKeys = keys.sort((a, b) => Number(a[3]) - Number(b[3])).map((k) => String(k[4]));
    return { columns, primaryKeys };
  }

  tableRef(database: string, table: string): string {
    return tableRef(database, table);
  }

  createTableSql(database: string, name: string): string {
    return `CREATE TABLE ${tableRef(database, name)} (id INT AUTO_INCREMENT PRIMARY KEY)`;
  }

  async tableActionSql(pool: mysql.Pool, database: string, table: string, action: TableAction): Promise<string> {
    const view = await isView(pool, database, table);
    const ref = tableRef(database, table);
    return {
      empty: `DELETE FROM ${ref}`,
      truncate: `TRUNCATE TABLE ${ref}`,
      drop: `DROP ${view ? "VIEW" : "TABLE"} ${ref}`,
    }[action];
  }
}

async function isView(pool: mysql.Pool, database: string, table: string): Promise<boolean> {
  const rows = await rawRows(
    pool,
    "SELECT TABLE_TYPE FROM information_schema.TABLES WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ?",
    [database, table],
  );
  if (rows.length === 0) throw notFound(`No existe la tabla ${table}.`);
  return rows[0][0] === "VIEW";
}

function nullable(value: unknown): string | number | null {
  return value === null || value === undefined ? null : (value as string | number);
}

/** Seconds since the epoch as ISO 8601 text in UTC ("2024-03-05T16:20:00.000Z"). */
function instant(seconds: unknown): string | null {
  return seconds === null || seconds === undefined ? null : new Date(Number(seconds) * 1000).toISOString();
}

function textOrNull(value: unknown): string | null {
  return value === null || value === undefined ? null : String(value);
}
