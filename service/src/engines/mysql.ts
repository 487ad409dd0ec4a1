import mysql from "mysql2/promise";
import type { ExecuteValues, FieldPacket, ResultSetHeader } from "mysql2";
import { dumpMysql } from "../backups/mysqlDump";
import { notConnected, notFound } from "../errors";
import { toCell } from "./cells";
import type { BackupSource, Cell, ColumnInfo, Engine, QueryResult, RowsPage, RowsPageRequest, TableAction, TableSummary } from "./engine";
import { backticked } from "./identifiers";
import { Liveness } from "./liveness";
import { fieldTypeName, valueOptions } from "./mysqlTypes";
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

/** The server's own databases. They are left out of the list, as PostgreSQL's system schemas
 *  are, so the tree shows the user's data; queries still reach them by qualified name. */
const SYSTEM_DATABASES = new Set(["information_schema", "performance_schema", "mysql", "sys"]);

const NO_SUCH_TABLE = 1146;

const TEXT_TYPES = new Set(["char", "varchar", "tinytext", "text", "mediumtext", "longtext", "set"]);
const BINARY_TYPES = new Set(["binary", "varbinary", "tinyblob", "blob", "mediumblob", "longblob"]);

/** Opens a MySQL or MariaDB session; the profile's database, when set, is where queries sent
 *  without a database run, and the login must reach it. */
export async function openMysql(address: ServerAddress, carrier?: Carrier): Promise<MysqlEngine> {
  const engine = new MysqlEngine(address, carrier);
  try {
    await engine.start();
  } catch (error) {
    await engine.close();
    throw error;
  }
  return engine;
}

function tableRef(database: string, table: string): string {
  return `${backticked(database)}.${backticked(table)}`;
}

interface RelationColumns {
  columns: TableColumn[];
  primaryKeys: string[];
}

type Row = unknown[];

export class MysqlEngine implements Engine {
  readonly lost: Promise<void>;
  private readonly liveness: Liveness;
  /** Every read and change names its database, so one pool serves them all. */
  private readonly pool: mysql.Pool;
  /** One connection per database for the query editor, like a console: multiple statements
   *  allowed there only, and a transaction begun in one run stays open for the next. */
  private readonly consoles = new Map<string, Promise<mysql.Connection>>();
  private closing: Promise<void> | null = null;

  constructor(
    private readonly address: ServerAddress,
    private readonly carrier?: Carrier,
  ) {
    this.liveness = new Liveness((onBreak) => this.openWatch(onBreak));
    this.lost = this.liveness.lost;
    void carrier?.closed.then(() => this.liveness.declareLost());
    // A lost session lets go of its pools and its tunnel at once.
    void this.lost.then(() => this.close());
    this.pool = mysql.createPool({ ...this.config(), connectionLimit: POOL_SIZE, maxIdle: 1, idleTimeout: 60000 });
    this.pool.on("connection", (connection) => connection.on("error", () => this.liveness.suspect()));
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
    await Promise.all([
      ...consoles.map((c) => c.then((connection) => connection.end()).catch(() => undefined)),
      this.pool.end().catch(() => undefined),
    ]);
    await this.carrier?.close();
  }

  async databases(): Promise<string[]> {
    const names = (await this.read("SHOW DATABASES")).map((r) => String(r[0]));
    return names.filter((n) => !SYSTEM_DATABASES.has(n) || n === this.address.database);
  }

  async version(): Promise<string> {
    return String((await this.read("SELECT VERSION()"))[0][0]);
  }

  async query(database: string | null, sql: string): Promise<QueryResult> {
    const connection = await this.consoleConnection(database ?? this.address.database ?? "");
    const [results, fields] = (await connection.query({ sql, rowsAsArray: true })) as unknown as [unknown, unknown];
    // With several statements both come as one entry per statement; a single statement
    // gives its rows (or its header) and its field list directly.
    const several = Array.isArray(fields) && fields.some((f) => f === undefined || f === null || Array.isArray(f));
    const resultList = several ? (results as unknown[]) : [results];
    const fieldList = (several ? fields : [fields]) as (FieldPacket[] | undefined | null)[];
    let last: QueryResult | null = null;
    let affectedRows = 0;
    resultList.forEach((result, index) => {
      const columns = fieldList[index];
      if (Array.isArray(columns) && Array.isArray(result)) {
        last = {
          columns: columns.map((f) => ({ name: f.name, type: fieldTypeName(f) })),
          rows: (result as Row[]).map((row) => row.map(toCell)),
          affectedRows: 0,
        };
      } else {
        affectedRows += (result as ResultSetHeader | undefined)?.affectedRows ?? 0;
      }
    });
    return { ...(last ?? { columns: [], rows: [] }), affectedRows };
  }

  async tables(database: string): Promise<string[]> {
    const rows = await this.read("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = ? ORDER BY TABLE_NAME", [
      database,
    ]);
    return rows.map((r) => String(r[0]));
  }

  async tableSummaries(database: string): Promise<TableSummary[]> {
    const rows = await this.read(
      `SELECT TABLE_NAME, TABLE_TYPE, ENGINE, TABLE_ROWS, DATA_LENGTH, CREATE_TIME, UPDATE_TIME, TABLE_COLLATION
         FROM information_schema.TABLES WHERE TABLE_SCHEMA = ? ORDER BY TABLE_NAME`,
      [database],
    );
    const view = (r: Row) => r[1] === "VIEW";
    // InnoDB's row figure is an estimate, often wrong for small tables, which are cheap to count.
    const counted = rows.flatMap((r, index) => (!view(r) && Number(r[4] ?? 0) <= EXACT_COUNT_MAX_BYTES ? [index] : []));
    const exact = new Map<number, number>();
    if (counted.length > 0) {
      const sql = counted.map((index) => `SELECT ${index}, COUNT(*) FROM ${tableRef(database, String(rows[index][0]))}`).join(" UNION ALL ");
      try {
        for (const r of await this.read(sql)) exact.set(Number(r[0]), Number(r[1]));
      } catch {
        // A table that cannot be read right now (a broken view, a missing engine) keeps its estimate.
      }
    }
    return rows.map((r, index) => ({
      name: String(r[0]),
      rows: view(r) ? null : (exact.get(index) ?? nullable(r[3])),
      dataLength: nullable(r[4]),
      engine: textOrNull(r[2]),
      createdDate: isoDateTime(r[5]),
      modifiedDate: isoDateTime(r[6]),
      collation: textOrNull(r[7]),
    }));
  }

  async columns(database: string): Promise<Record<string, ColumnInfo[]>> {
    const rows = await this.read(
      `SELECT TABLE_NAME, COLUMN_NAME, COLUMN_TYPE FROM information_schema.COLUMNS
        WHERE TABLE_SCHEMA = ? ORDER BY TABLE_NAME, ORDINAL_POSITION`,
      [database],
    );
    const schema: Record<string, ColumnInfo[]> = {};
    for (const [table, name, type] of rows) (schema[String(table)] ??= []).push({ name: String(name), type: String(type) });
    return schema;
  }

  async createTable(database: string, name: string): Promise<void> {
    checkNewTableName(name);
    await this.read(`CREATE TABLE ${tableRef(database, name)} (id INT AUTO_INCREMENT PRIMARY KEY)`);
  }

  async tableAction(database: string, table: string, action: TableAction): Promise<void> {
    const view = await this.isView(database, table);
    const ref = tableRef(database, table);
    const sql = { empty: `DELETE FROM ${ref}`, truncate: `TRUNCATE TABLE ${ref}`, drop: `DROP ${view ? "VIEW" : "TABLE"} ${ref}` }[action];
    await this.read(sql);
  }

  async rows(database: string, table: string, request: RowsPageRequest): Promise<RowsPage> {
    const { columns, primaryKeys } = await this.relation(database, table);
    const ref = tableRef(database, table);
    const order = orderTerms(columns, primaryKeys, request.sort, table, backticked);
    // LIMIT takes the checked integers inline: servers differ on placeholders there.
    const limit = ` LIMIT ${Math.trunc(request.pageSize)} OFFSET ${Math.trunc((request.page - 1) * request.pageSize)}`;
    const [page, count] = await Promise.all([
      this.read(`SELECT ${columns.map((c) => backticked(c.name)).join(", ")} FROM ${ref}${order}${limit}`),
      this.read(`SELECT COUNT(*) FROM ${ref}`),
    ]);
    return {
      columns: columns.map(({ name, type }) => ({ name, type })),
      rows: page.map((row) => row.map(toCell)),
      primaryKeys,
      total: Number(count[0][0]),
    };
  }

  async updateRow(database: string, table: string, keys: Record<string, Cell>, changes: Record<string, string>): Promise<void> {
    const { columns, primaryKeys } = await this.relation(database, table);
    const names = requireChanges(changes);
    requireColumns(columns, names, table);
    const keyNames = requireKeys(primaryKeys, keys);
    const set = names.map((n) => `${backticked(n)} = ?`).join(", ");
    const where = keyNames.map((k) => `${backticked(k)} = ?`).join(" AND ");
    await this.changeOneRow(`UPDATE ${tableRef(database, table)} SET ${set} WHERE ${where}`, [
      ...names.map((n) => bindable(textParam(changes[n], columnNamed(columns, n)))),
      ...keyNames.map((k) => bindable(keyParam(keys[k], columnNamed(columns, k)))),
    ]);
  }

  async insertRow(database: string, table: string, values: Record<string, string>): Promise<void> {
    const { columns } = await this.relation(database, table);
    const names = Object.keys(values);
    requireColumns(columns, names, table);
    await this.changeOneRow(
      `INSERT INTO ${tableRef(database, table)} (${names.map(backticked).join(", ")}) VALUES (${names.map(() => "?").join(", ")})`,
      names.map((n) => bindable(textParam(values[n], columnNamed(columns, n)))),
    );
  }

  async deleteRow(database: string, table: string, keys: Record<string, Cell>): Promise<void> {
    const { columns, primaryKeys } = await this.relation(database, table);
    const keyNames = requireKeys(primaryKeys, keys);
    await this.changeOneRow(
      `DELETE FROM ${tableRef(database, table)} WHERE ${keyNames.map((k) => `${backticked(k)} = ?`).join(" AND ")}`,
      keyNames.map((k) => bindable(keyParam(keys[k], columnNamed(columns, k)))),
    );
  }

  /** A SQL dump on a connection of its own, through the same tunnel when there is one. */
  backup(database: string): BackupSource {
    return { format: "sql", dump: (sink) => dumpMysql({ ...this.address, database }, sink) };
  }

  /** Runs one change in a transaction and commits it only when it touched exactly one row
   *  (the driver counts matched rows, so an update that changes nothing still counts). */
  private async changeOneRow(sql: string, values: ExecuteValues[]): Promise<void> {
    const connection = await this.checkedPool().getConnection();
    try {
      await connection.beginTransaction();
      try {
        // Prepared statements send values apart from the text, whatever the SQL mode.
        const [header] = await connection.execute<ResultSetHeader>(sql, values);
        checkOneRow(header.affectedRows);
        await connection.commit();
      } catch (error) {
        await connection.rollback().catch(() => undefined);
        throw error;
      }
    } finally {
      connection.release();
    }
  }

  /** Columns and primary key of one table, read with SHOW (information_schema is far slower). */
  private async relation(database: string, table: string): Promise<RelationColumns> {
    const ref = tableRef(database, table);
    let described: [Row[], Row[]];
    try {
      described = await Promise.all([this.read(`SHOW FULL COLUMNS FROM ${ref}`), this.read(`SHOW KEYS FROM ${ref} WHERE Key_name = 'PRIMARY'`)]);
    } catch (error) {
      if ((error as { errno?: number }).errno === NO_SUCH_TABLE) return { columns: requireTableColumns([], table), primaryKeys: [] };
      throw error;
    }
    const [fields, keys] = described;
    const columns = fields.map(([name, type]) => {
      const base = /^[a-z]+/i.exec(String(type))?.[0].toLowerCase() ?? "";
      return { name: String(name), type: String(type), textual: TEXT_TYPES.has(base), binary: BINARY_TYPES.has(base) };
    });
    const primaryKeys = keys.sort((a, b) => Number(a[3]) - Number(b[3])).map((k) => String(k[4]));
    return { columns: requireTableColumns(columns, table), primaryKeys };
  }

  private async isView(database: string, table: string): Promise<boolean> {
    const rows = await this.read("SELECT TABLE_TYPE FROM information_schema.TABLES WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ?", [database, table]);
    if (rows.length === 0) throw notFound(`No existe la tabla ${table}.`);
    return rows[0][0] === "VIEW";
  }

  /** One statement on the pool, rows as arrays of driver values. */
  private async read(sql: string, values: unknown[] = []): Promise<Row[]> {
    const [rows] = await this.checkedPool().query({ sql, values, rowsAsArray: true });
    return rows as Row[];
  }

  private checkedPool(): mysql.Pool {
    if (this.closing) throw notConnected();
    return this.pool;
  }

  private config(database?: string): mysql.ConnectionOptions {
    return {
      host: this.address.host,
      port: this.address.port,
      user: this.address.user,
      password: this.address.password,
      database: database || undefined,
      charset: "utf8mb4",
      connectTimeout: 15000,
      enableKeepAlive: true,
      multipleStatements: false,
      ...valueOptions,
    };
  }

  private consoleConnection(database: string): Promise<mysql.Connection> {
    if (this.closing) throw notConnected();
    let connection = this.consoles.get(database);
    if (!connection) {
      const opened = mysql.createConnection({ ...this.config(database), multipleStatements: true }).then((c) => {
        const forget = () => {
          if (this.consoles.get(database) === opened) this.consoles.delete(database);
        };
        c.on("error", () => {
          forget();
          this.liveness.suspect();
        });
        c.on("end", forget);
        return c;
      });
      opened.catch(() => {
        if (this.consoles.get(database) === opened) this.consoles.delete(database);
      });
      connection = opened;
      this.consoles.set(database, connection);
    }
    return connection;
  }

  private async openWatch(onBreak: () => void): Promise<() => Promise<void>> {
    const connection = await mysql.createConnection(this.config(this.address.database));
    connection.on("error", onBreak);
    connection.on("end", onBreak);
    return async () => {
      connection.removeAllListeners();
      connection.on("error", () => undefined);
      await connection.end();
    };
  }
}

/** Prepared statements take numbers, texts, buffers and null; a boolean key is a TINYINT. */
function bindable(value: unknown): ExecuteValues {
  return (typeof value === "boolean" ? Number(value) : value) as ExecuteValues;
}

function nullable(value: unknown): string | number | null {
  return value === null || value === undefined ? null : (value as string | number);
}

/** "2024-03-05 10:20:00" as "2024-03-05T10:20:00": the same wall-clock time, in the form every
 *  date parser reads (some refuse the space). */
function isoDateTime(value: unknown): string | null {
  return value === null || value === undefined ? null : String(value).replace(" ", "T");
}

function textOrNull(value: unknown): string | null {
  return value === null || value === undefined ? null : String(value);
}
