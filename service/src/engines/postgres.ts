import pg from "pg";
import { dumpPostgres } from "../backups/postgresDump";
import { notConnected } from "../errors";
import type { BackupSource, Cell, ColumnInfo, Engine, QueryResult, RowsPage, RowsPageRequest, TableAction, TableSummary } from "./engine";
import { doubleQuoted } from "./identifiers";
import { Liveness } from "./liveness";
import { postgresTypes } from "./postgresTypes";
import type { Carrier, ServerAddress } from "./serverAddress";
import {
  EXACT_COUNT_MAX_BYTES,
  checkOneRow,
  columnNamed,
  keyParam,
  orderTerms,
  requireChanges,
  requireColumns,
  requireKeys,
  requireTableColumns,
  textParam,
  type TableColumn,
} from "./serverTables";
import { checkNewTableName } from "./tableName";

const POOL_SIZE = 4;

/** Opens a PostgreSQL session. The profile's database (else "postgres") is where it starts:
 *  it answers queries sent without a database and must accept the login. */
export async function openPostgres(address: ServerAddress, carrier?: Carrier): Promise<PostgresEngine> {
  const engine = new PostgresEngine(address, carrier);
  try {
    await engine.start();
  } catch (error) {
    await engine.close();
    throw error;
  }
  return engine;
}

/** A table name as listed: tables of "public" by their plain name, the others (and a public
 *  table whose name holds a dot, to keep it unambiguous) as "schema.table". */
export function tableDisplayName(schema: string, name: string): string {
  return schema === "public" && !name.includes(".") ? name : `${schema}.${name}`;
}

/** The reverse of tableDisplayName: a name with a dot is split at the first one. */
export function splitTableName(table: string): { schema: string; name: string } {
  const dot = table.indexOf(".");
  return dot < 0 ? { schema: "public", name: table } : { schema: table.slice(0, dot), name: table.slice(dot + 1) };
}

function tableRef(table: string): string {
  const { schema, name } = splitTableName(table);
  return `${doubleQuoted(schema)}.${doubleQuoted(name)}`;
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

interface RelationColumns {
  kind: string;
  columns: TableColumn[];
  primaryKeys: string[];
}

export class PostgresEngine implements Engine {
  readonly lost: Promise<void>;
  private readonly liveness: Liveness;
  private readonly defaultDatabase: string;
  private readonly pools = new Map<string, pg.Pool>();
  /** One connection per database for the query editor, like a console: a transaction
   *  begun in one run stays open for the next and never leaks into the pooled reads. */
  private readonly consoles = new Map<string, Promise<pg.Client>>();
  private readonly typeNames = new Map<string, string>();
  private closing: Promise<void> | null = null;

  constructor(
    private readonly address: ServerAddress,
    private readonly carrier?: Carrier,
  ) {
    this.defaultDatabase = address.database || "postgres";
    this.liveness = new Liveness((onBreak) => this.openWatch(onBreak));
    this.lost = this.liveness.lost;
    void carrier?.closed.then(() => this.liveness.declareLost());
    // A lost session lets go of its pools and its tunnel at once.
    void this.lost.then(() => this.close());
  }

  async start(): Promise<void> {
    await this.liveness.start();
  }

  close(): Promise<void> {
    return (this.closing ??= this.shutdown());
  }

  private async shutdown(): Promise<void> {
    await this.liveness.stop();
    const consoles = [...this.consoles.values()];
    this.consoles.clear();
    const pools = [...this.pools.values()];
    this.pools.clear();
    await Promise.all([
      ...consoles.map((c) => c.then((client) => client.end()).catch(() => undefined)),
      ...pools.map((pool) => pool.end().catch(() => undefined)),
    ]);
    await this.carrier?.close();
  }

  async databases(): Promise<string[]> {
    const result = await this.pool(this.defaultDatabase).query<{ datname: string }>(
      `SELECT datname FROM pg_database
        WHERE datallowconn AND NOT datistemplate AND has_database_privilege(datname, 'CONNECT')
        ORDER BY datname`,
    );
    return result.rows.map((r) => r.datname);
  }

  async version(): Promise<string> {
    const result = await this.pool(this.defaultDatabase).query<{ version: string }>("SELECT version() AS version");
    return result.rows[0].version;
  }

  async query(database: string | null, sql: string): Promise<QueryResult> {
    const db = database ?? this.defaultDatabase;
    const client = await this.consoleClient(db);
    const reply = (await client.query({ text: sql, rowMode: "array" })) as unknown as pg.QueryArrayResult | pg.QueryArrayResult[];
    const results = Array.isArray(reply) ? reply : [reply];
    let last: pg.QueryArrayResult | null = null;
    let affectedRows = 0;
    for (const result of results) {
      if (result.fields.length > 0) last = result;
      else affectedRows += result.rowCount ?? 0;
    }
    if (!last) return { columns: [], rows: [], affectedRows };
    return { columns: await this.describeFields(db, last.fields), rows: last.rows as Cell[][], affectedRows };
  }

  async tables(database: string): Promise<string[]> {
    const result = await this.pool(database).query<{ nspname: string; relname: string }>(
      `SELECT n.nspname, c.relname ${userRelations()} ${RELATION_ORDER}`,
    );
    return result.rows.map((r) => tableDisplayName(r.nspname, r.relname));
  }

  async tableSummaries(database: string): Promise<TableSummary[]> {
    const pool = this.pool(database);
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
    // Small tables are counted exactly in one statement; the server's estimate is often
    // missing or stale for them, and counting them is cheap.
    const counted = rows.flatMap((r, index) =>
      (r.relkind === "r" || r.relkind === "m") && r.readable && Number(r.size) <= EXACT_COUNT_MAX_BYTES ? [index] : [],
    );
    const exact = new Map<number, number>();
    if (counted.length > 0) {
      const sql = counted
        .map((index) => `SELECT ${index} AS i, count(*) AS n FROM ${doubleQuoted(rows[index].nspname)}.${doubleQuoted(rows[index].relname)}`)
        .join(" UNION ALL ");
      try {
        for (const r of (await pool.query<{ i: number; n: number }>(sql)).rows) exact.set(r.i, r.n);
      } catch {
        // A table that cannot be read right now keeps its estimate.
      }
    }
    return rows.map((r, index) => ({
      name: tableDisplayName(r.nspname, r.relname),
      rows: exact.get(index) ?? (r.relkind !== "v" && r.estimate >= 0 ? Math.round(r.estimate) : null),
      dataLength: r.size,
      engine: r.amname,
      createdDate: null,
      modifiedDate: null,
      collation: null,
    }));
  }

  async columns(database: string): Promise<Record<string, ColumnInfo[]>> {
    const { rows } = await this.pool(database).query<{ nspname: string; relname: string; attname: string; type: string }>(
      `SELECT n.nspname, c.relname, a.attname, format_type(a.atttypid, a.atttypmod) AS type
       ${userRelations("JOIN pg_attribute a ON a.attrelid = c.oid", "a.attnum > 0 AND NOT a.attisdropped")}
       ${RELATION_ORDER}, a.attnum`,
    );
    const schema: Record<string, ColumnInfo[]> = {};
    for (const r of rows) (schema[tableDisplayName(r.nspname, r.relname)] ??= []).push({ name: r.attname, type: r.type });
    return schema;
  }

  async createTable(database: string, name: string): Promise<void> {
    checkNewTableName(name);
    await this.pool(database).query(
      `CREATE TABLE public.${doubleQuoted(name)} (id integer GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY)`,
    );
  }

  async tableAction(database: string, table: string, action: TableAction): Promise<void> {
    const { kind } = await this.relation(database, table);
    const ref = tableRef(table);
    const sql = {
      empty: `DELETE FROM ${ref}`,
      truncate: `TRUNCATE TABLE ${ref} RESTART IDENTITY`,
      drop: `DROP ${{ v: "VIEW", m: "MATERIALIZED VIEW", f: "FOREIGN TABLE" }[kind] ?? "TABLE"} ${ref}`,
    }[action];
    await this.pool(database).query(sql);
  }

  async rows(database: string, table: string, request: RowsPageRequest): Promise<RowsPage> {
    const { columns, primaryKeys } = await this.relation(database, table);
    const ref = tableRef(table);
    const order = orderTerms(columns, primaryKeys, request.sort, table, doubleQuoted);
    const pool = this.pool(database);
    const [page, count] = await Promise.all([
      pool.query({
        text: `SELECT ${columns.map((c) => doubleQuoted(c.name)).join(", ")} FROM ${ref}${order} LIMIT $1 OFFSET $2`,
        values: [request.pageSize, (request.page - 1) * request.pageSize],
        rowMode: "array",
      }),
      pool.query<{ n: number | string }>(`SELECT count(*) AS n FROM ${ref}`),
    ]);
    return {
      columns: columns.map(({ name, type }) => ({ name, type })),
      rows: page.rows as Cell[][],
      primaryKeys,
      total: Number(count.rows[0].n),
    };
  }

  async updateRow(database: string, table: string, keys: Record<string, Cell>, changes: Record<string, string>): Promise<void> {
    const { columns, primaryKeys } = await this.relation(database, table);
    const names = requireChanges(changes);
    requireColumns(columns, names, table);
    const keyNames = requireKeys(primaryKeys, keys);
    const values = names.map((n) => textParam(changes[n], columnNamed(columns, n)));
    const set = names.map((n, i) => `${doubleQuoted(n)} = $${i + 1}`).join(", ");
    const where = keyNames.map((k, i) => `${doubleQuoted(k)} = $${names.length + i + 1}`).join(" AND ");
    await this.changeOneRow(database, `UPDATE ${tableRef(table)} SET ${set} WHERE ${where}`, [
      ...values,
      ...keyNames.map((k) => keyParam(keys[k], columnNamed(columns, k))),
    ]);
  }

  async insertRow(database: string, table: string, values: Record<string, string>): Promise<void> {
    const { columns } = await this.relation(database, table);
    const names = Object.keys(values);
    requireColumns(columns, names, table);
    const sql =
      names.length === 0
        ? `INSERT INTO ${tableRef(table)} DEFAULT VALUES`
        : `INSERT INTO ${tableRef(table)} (${names.map(doubleQuoted).join(", ")}) VALUES (${names.map((_, i) => `$${i + 1}`).join(", ")})`;
    await this.changeOneRow(database, sql, names.map((n) => textParam(values[n], columnNamed(columns, n))));
  }

  async deleteRow(database: string, table: string, keys: Record<string, Cell>): Promise<void> {
    const { columns, primaryKeys } = await this.relation(database, table);
    const keyNames = requireKeys(primaryKeys, keys);
    const where = keyNames.map((k, i) => `${doubleQuoted(k)} = $${i + 1}`).join(" AND ");
    await this.changeOneRow(
      database,
      `DELETE FROM ${tableRef(table)} WHERE ${where}`,
      keyNames.map((k) => keyParam(keys[k], columnNamed(columns, k))),
    );
  }

  /** A SQL dump on a connection of its own, through the same tunnel when there is one. */
  backup(database: string): BackupSource {
    return { format: "sql", dump: (sink) => dumpPostgres({ ...this.address, database }, sink) };
  }

  /** Runs one change in a transaction and commits it only when it touched exactly one row. */
  private async changeOneRow(database: string, sql: string, values: unknown[]): Promise<void> {
    const client = await this.pool(database).connect();
    try {
      await client.query("BEGIN");
      try {
        checkOneRow((await client.query(sql, values)).rowCount ?? 0);
        await client.query("COMMIT");
      } catch (error) {
        await client.query("ROLLBACK").catch(() => undefined);
        throw error;
      }
    } finally {
      client.release();
    }
  }

  /** Columns (in order, with key and kind facts) and primary key of one listed relation. */
  private async relation(database: string, table: string): Promise<RelationColumns> {
    const { schema, name } = splitTableName(table);
    const { rows } = await this.pool(database).query<{
      name: string;
      type: string;
      textual: boolean;
      binary: boolean;
      pk: number | null;
      relkind: string;
    }>(
      `SELECT a.attname AS name, format_type(a.atttypid, a.atttypmod) AS type,
              t.typcategory = 'S' AS textual, a.atttypid = 'bytea'::regtype AS binary, c.relkind,
              (SELECT array_position(i.indkey::int2[], a.attnum) FROM pg_index i
                WHERE i.indrelid = c.oid AND i.indisprimary) AS pk
         FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace
         JOIN pg_attribute a ON a.attrelid = c.oid JOIN pg_type t ON t.oid = a.atttypid
        WHERE n.nspname = $1 AND c.relname = $2 AND a.attnum > 0 AND NOT a.attisdropped
        ORDER BY a.attnum`,
      [schema, name],
    );
    const columns = requireTableColumns(
      rows.map(({ name, type, textual, binary }) => ({ name, type, textual, binary })),
      table,
    );
    const primaryKeys = rows
      .filter((r) => r.pk !== null)
      .sort((a, b) => (a.pk ?? 0) - (b.pk ?? 0))
      .map((r) => r.name);
    return { kind: rows[0].relkind, columns, primaryKeys };
  }

  /** Type names of a result's columns, read from the catalog once per type. */
  private async describeFields(database: string, fields: pg.FieldDef[]): Promise<ColumnInfo[]> {
    const missing = [...new Set(fields.map((f) => f.dataTypeID))].filter((oid) => !this.typeNames.has(`${database}:${oid}`));
    if (missing.length > 0) {
      const { rows } = await this.pool(database).query<{ oid: number; name: string }>(
        "SELECT oid::int4 AS oid, format_type(oid, NULL) AS name FROM pg_type WHERE oid = ANY($1::oid[])",
        [missing],
      );
      for (const r of rows) this.typeNames.set(`${database}:${r.oid}`, r.name);
    }
    return fields.map((f) => ({ name: f.name, type: this.typeNames.get(`${database}:${f.dataTypeID}`) ?? "" }));
  }

  private config(database: string): pg.ClientConfig {
    return {
      host: this.address.host,
      port: this.address.port,
      user: this.address.user,
      password: this.address.password,
      database,
      types: postgresTypes,
      keepAlive: true,
      connectionTimeoutMillis: 15000,
      application_name: "Tolvanex_DB",
    };
  }

  private pool(database: string): pg.Pool {
    if (this.closing) throw notConnected();
    let pool = this.pools.get(database);
    if (!pool) {
      pool = new pg.Pool({ ...this.config(database), max: POOL_SIZE, idleTimeoutMillis: 60000 });
      // An idle connection that breaks may mean the server is gone: check it.
      pool.on("error", () => this.liveness.suspect());
      pool.on("connect", (client) => client.on("error", () => this.liveness.suspect()));
      this.pools.set(database, pool);
    }
    return pool;
  }

  private consoleClient(database: string): Promise<pg.Client> {
    if (this.closing) throw notConnected();
    let client = this.consoles.get(database);
    if (!client) {
      const opened = (async () => {
        const c = new pg.Client(this.config(database));
        const forget = () => {
          if (this.consoles.get(database) === client) this.consoles.delete(database);
        };
        c.on("error", () => {
          forget();
          this.liveness.suspect();
        });
        c.on("end", forget);
        await c.connect();
        return c;
      })();
      client = opened;
      this.consoles.set(database, client);
      opened.catch(() => {
        if (this.consoles.get(database) === opened) this.consoles.delete(database);
      });
    }
    return client;
  }

  private async openWatch(onBreak: () => void): Promise<() => Promise<void>> {
    const client = new pg.Client(this.config(this.defaultDatabase));
    client.on("error", onBreak);
    client.on("end", onBreak);
    try {
      await client.connect();
    } catch (error) {
      client.removeAllListeners();
      throw error;
    }
    return async () => {
      client.removeAllListeners();
      client.on("error", () => undefined);
      await client.end();
    };
  }
}
