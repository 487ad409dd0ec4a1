// The PostgreSQL engine: its catalog (what the server holds, and the SQL of its tables) over the
// driver of postgresDriver.ts, with the server's own backup programs.
import type pg from "pg";
import { dumpPostgres } from "../backups/postgresDump";
import { dumpWithPgDump } from "../backups/programDumps";
import { preparePostgresRestore } from "../backups/serverRestore";
import { notFound } from "../errors";
import { columnsByTable, type Catalog, type ListedTable } from "./catalog";
import type { ColumnInfo, Engine, TableAction } from "./engine";
import { doubleQuoted } from "./identifiers";
import { PostgresDriver } from "./postgresDriver";
import { splitTableName, tableDisplayName, tableRef } from "./postgresTableNames";
import type { Carrier, ServerAddress } from "./serverAddress";
import { openServerEngine } from "./serverEngine";
import type { SqlDialect, TableShape } from "./tableRules";

/** Opens a PostgreSQL session. The profile's database (else "postgres") is where it starts:
 *  it answers queries sent without a database and must accept the login. */
export function openPostgres(address: ServerAddress, carrier?: Carrier): Promise<Engine> {
  return openServerEngine(
    address,
    {
      driver: new PostgresDriver(address),
      catalog: new PostgresCatalog(),
      backups: { programDump: dumpWithPgDump, builtInDump: dumpPostgres, prepareRestore: preparePostgresRestore },
    },
    carrier,
  );
}

// The user's relations: tables, views, materialized views and foreign tables, without the
// system schemas and without partitions (their parent stands for them). `join` adds tables
// to the FROM list and `where` further conditions.
function userRelations(join = "", where = "TRUE"): string {
  return `FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace ${join}
    WHERE c.relkind IN ('r', 'p', 'v', 'm', 'f') AND NOT c.relispartition
      AND n.nspname <> 'information_schema' AND n.nspname NOT LIKE 'pg\\_%' AND ${where}`;
}

const RELATION_ORDER = `ORDER BY n.nspname <> 'public', n.nspname, c.relname`;

class PostgresCatalog implements Catalog<pg.Pool> {
  readonly dialect: SqlDialect = { quote: doubleQuoted, param: (index) => `$${index}`, defaultRow: "DEFAULT VALUES" };
  /** Longest name the server keeps (NAMEDATALEN - 1 bytes); it cuts longer ones. */
  readonly nameMaxLength = 63;

  async databases(pool: pg.Pool): Promise<string[]> {
    const result = await pool.query<{ datname: string }>(
      `SELECT datname FROM pg_database
        WHERE datallowconn AND NOT datistemplate AND has_database_privilege(datname, 'CONNECT')
        ORDER BY datname`,
    );
    return result.rows.map((r) => r.datname);
  }

  /** The version number alone ("16.4"), as MySQL and SQLite give theirs. */
  async version(pool: pg.Pool): Promise<string> {
    const result = await pool.query<{ server_version: string }>("SHOW server_version");
    return result.rows[0].server_version;
  }

  async tables(pool: pg.Pool): Promise<string[]> {
    const result = await pool.query<{ nspname: string; relname: string }>(
      `SELECT n.nspname, c.relname ${userRelations()} ${RELATION_ORDER}`,
    );
    return result.rows.map((r) => tableDisplayName(r.nspname, r.relname));
  }

  /** Tables and materialized views that the user may read are counted when small. */
  async tableSummaries(pool: pg.Pool): Promise<ListedTable[]> {
    const { rows } = await pool.query<{
      nspname: string;
      relname: string;
      relkind: string;
      estimate: number;
      size: number | string | null;
      amname: string | null;
      readable: boolean;
    }>(
      `SELECT n.nspname, c.relname, c.relkind, c.reltuples::float8 AS estimate,
              CASE WHEN c.relkind IN ('r', 'p', 'm') THEN pg_table_size(c.oid) END AS size,
              am.amname, has_table_privilege(c.oid, 'SELECT') AS readable
       ${userRelations("LEFT JOIN pg_am am ON am.oid = c.relam")} ${RELATION_ORDER}`,
    );
    return rows.map((r) => ({
      summary: {
        name: tableDisplayName(r.nspname, r.relname),
        rows: r.relkind !== "v" && r.estimate >= 0 ? Math.round(r.estimate) : null,
        dataLength: r.size,
        engine: r.amname,
        createdDate: null,
        modifiedDate: null,
        collation: null,
      },
      countable:
        (r.relkind === "r" || r.relkind === "m") && r.readable
          ? { ref: `${doubleQuoted(r.nspname)}.${doubleQuoted(r.relname)}`, bytes: Number(r.size) }
          : null,
    }));
  }

  async columns(pool: pg.Pool): Promise<Record<string, ColumnInfo[]>> {
    const { rows } = await pool.query<{ nspname: string; relname: string; attname: string; type: string }>(
      `SELECT n.nspname, c.relname, a.attname, format_type(a.atttypid, a.atttypmod) AS type
       ${userRelations("JOIN pg_attribute a ON a.attrelid = c.oid", "a.attnum > 0 AND NOT a.attisdropped")}
       ${RELATION_ORDER}, a.attnum`,
    );
    return columnsByTable(rows.map((r) => [tableDisplayName(r.nspname, r.relname), { name: r.attname, type: r.type }]));
  }

  /** Columns (in order, with their kind facts) and primary key of one listed relation. A domain
   *  has the kind of its base type: it takes its category, and its output function, which tells
   *  bytes (the page shows them as "0x…", as it does bytea's). */
  async tableShape(pool: pg.Pool, _database: string, table: string): Promise<TableShape> {
    const { schema, name } = splitTableName(table);
    const { rows } = await pool.query<{
      name: string;
      type: string;
      textual: boolean;
      binary: boolean;
      pk: number | null;
    }>(
      `SELECT a.attname AS name, format_type(a.atttypid, a.atttypmod) AS type,
              t.typcategory = 'S' AS textual, t.typoutput = 'byteaout'::regproc AS binary,
              (SELECT array_position(i.indkey::int2[], a.attnum) FROM pg_index i
                WHERE i.indrelid = c.oid AND i.indisprimary) AS pk
         FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace
         JOIN pg_attribute a ON a.attrelid = c.oid JOIN pg_type t ON t.oid = a.atttypid
        WHERE n.nspname = $1 AND c.relname = $2 AND a.attnum > 0 AND NOT a.attisdropped
        ORDER BY a.attnum`,
      [schema, name],
    );
    return {
      columns: rows.map(({ name, type, textual, binary }) => ({ name, type, textual, binary })),
      primaryKeys: rows
        .filter((r) => r.pk !== null)
        .sort((a, b) => (a.pk ?? 0) - (b.pk ?? 0))
        .map((r) => r.name),
    };
  }

  tableRef(_database: string, table: string): string {
    return tableRef(table);
  }

  createTableSql(_database: string, name: string): string {
    return `CREATE TABLE public.${doubleQuoted(name)} (id integer GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY)`;
  }

  async tableActionSql(pool: pg.Pool, _database: string, table: string, action: TableAction): Promise<string> {
    const kind = await relationKind(pool, table);
    const ref = tableRef(table);
    return {
      empty: `DELETE FROM ${ref}`,
      truncate: `TRUNCATE TABLE ${ref} RESTART IDENTITY`,
      drop: `DROP ${{ v: "VIEW", m: "MATERIALIZED VIEW", f: "FOREIGN TABLE" }[kind] ?? "TABLE"} ${ref}`,
    }[action];
  }
}

/** The kind of a listed relation ("r" table, "v" view, "m" materialized view, "f" foreign table…). */
async function relationKind(pool: pg.Pool, table: string): Promise<string> {
  const { schema, name } = splitTableName(table);
  const { rows } = await pool.query<{ relkind: string }>(
    `SELECT c.relkind FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = $1 AND c.relname = $2`,
    [schema, name],
  );
  if (rows.length === 0) throw notFound(`No existe la tabla ${table}.`);
  return rows[0].relkind;
}
