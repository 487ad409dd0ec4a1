// Plain SQL dump of one PostgreSQL database, read in a single read-only snapshot on a
// connection of its own. The file restores into an empty database with psql: extensions,
// schemas, enum, composite and domain types, sequences, tables with their defaults, identity and
// generated columns, primary keys, unique and check constraints, functions and procedures,
// rows, sequence positions, indexes, foreign keys, views and triggers. Aggregates, policies,
// grants and comments are not written.
import pg from "pg";
import type { DumpSink } from "../engines/engine";
import { doubleQuoted } from "../engines/identifiers";
import { untilAborted } from "./abort";
import { DumpProgress, type TableEstimate } from "./dumpProgress";
import { commentText, InsertBatcher, type DumpConnection } from "./sqlDump";

const FETCH_ROWS = 2000;

// Every value arrives as the server's own text, which is exactly what a literal needs.
const rawText: pg.CustomTypesConfig = { getTypeParser: () => (value: string) => value };

/** Object names are always written schema-qualified, because the dump runs (and is restored)
 *  with an empty search_path. */
const USER_SCHEMA = `n.nspname <> 'information_schema' AND n.nspname NOT LIKE 'pg\\_%'`;
const notInExtension = (catalog: string, oid: string) =>
  `NOT EXISTS (SELECT 1 FROM pg_catalog.pg_depend d WHERE d.classid = '${catalog}'::regclass
     AND d.objid = ${oid} AND d.deptype = 'e')`;

interface TableRow {
  oid: string;
  qname: string;
  name: string;
  relkind: string;
  partition_of: string | null;
  partition_bound: string | null;
  partition_key: string | null;
  reltuples: number;
  bytes: string;
}

interface ColumnRow {
  attrelid: string;
  name: string;
  attname: string;
  type: string;
  notnull: boolean;
  identity: string;
  generated: string;
  default: string | null;
  collation: string | null;
  numeric: boolean;
  identity_sequence: string | null;
}

export async function dumpPostgres(conn: DumpConnection, sink: DumpSink): Promise<void> {
  const client = new pg.Client({ ...conn, application_name: "Tolvanex_DB backup" });
  // The connection is closed on cancellation so that a running statement ends with it.
  const onAbort = () => void client.end().catch(() => undefined);
  sink.signal.addEventListener("abort", onAbort, { once: true });
  client.on("error", () => undefined); // failures surface through the pending query
  try {
    await untilAborted(sink.signal, dumpIn(client, sink, conn.database));
  } finally {
    sink.signal.removeEventListener("abort", onAbort);
    await client.end().catch(() => undefined);
  }
}

async function dumpIn(client: pg.Client, sink: DumpSink, database: string): Promise<void> {
  await client.connect();
  await client.query(`SELECT pg_catalog.set_config('search_path', '', false)`);
  await client.query(
    `SET bytea_output = 'hex'; SET DateStyle = 'ISO'; SET IntervalStyle = 'postgres';
     SET extra_float_digits = 3; SET client_encoding = 'UTF8'; SET TimeZone = 'UTC';
     SET statement_timeout = 0`,
  );
  await client.query("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
  await new PostgresDump(client, sink).run(database);
  await client.query("COMMIT");
}

class PostgresDump {
  constructor(
    private readonly client: pg.Client,
    private readonly sink: DumpSink,
  ) {}

  private async rows<T>(sql: string, params: unknown[] = []): Promise<T[]> {
    this.sink.signal.throwIfAborted();
    return (await this.client.query(sql, params)).rows as T[];
  }

  async run(database: string): Promise<void> {
    const [{ server_version: version }] = await this.rows<{ server_version: string }>("SHOW server_version");
    await this.sink.write(
      `-- Tolvanex_DB backup of the PostgreSQL database ${commentText(doubleQuoted(database))}\n` +
        `-- Server ${commentText(version)}, written ${new Date().toISOString()}\n` +
        `-- Restore into an empty database, e.g.: psql -d <database> -f <this file>\n\n` +
        `SET statement_timeout = 0;\nSET lock_timeout = 0;\nSET client_encoding = 'UTF8';\n` +
        `SET standard_conforming_strings = on;\nSELECT pg_catalog.set_config('search_path', '', false);\n` +
        `SET check_function_bodies = false;\nSET client_min_messages = warning;\n\n`,
    );

    const tables = await this.tables();
    const progress = new DumpProgress(this.sink, tables.map(toEstimate));
    progress.structure();
    await this.writePreamble();
    const columns = await this.columns(tables);
    await this.writeTables(tables, columns);

    for (const [index, table] of tables.entries()) {
      if (table.relkind === "r") await this.writeRows(table, columns.get(table.oid) ?? [], progress, index);
      progress.tableDone(index);
    }

    progress.finishing();
    await this.writeSequencePositions(tables, columns);
    await this.writeIndexes(tables);
    await this.writeForeignKeys(tables);
    await this.writeViews();
    await this.writeTriggers(tables);
  }

  private async writePreamble(): Promise<void> {
    const extensions = await this.rows<{ sql: string }>(
      `SELECT 'CREATE EXTENSION IF NOT EXISTS ' || quote_ident(e.extname) || ' WITH SCHEMA '
              || quote_ident(n.nspname) || ';' AS sql
         FROM pg_catalog.pg_extension e JOIN pg_catalog.pg_namespace n ON n.oid = e.extnamespace
        WHERE e.extname <> 'plpgsql' ORDER BY e.oid`,
    );
    const schemas = await this.rows<{ sql: string }>(
      `SELECT 'CREATE SCHEMA IF NOT EXISTS ' || quote_ident(n.nspname) || ';' AS sql
         FROM pg_catalog.pg_namespace n
        WHERE ${USER_SCHEMA} AND ${notInExtension("pg_namespace", "n.oid")} ORDER BY n.oid`,
    );
    // Schemas first: an extension may live in one of them.
    await this.writeSection("Schemas and extensions", [...schemas, ...extensions].map((r) => r.sql));

    const types = await this.rows<{ sql: string }>(
      `SELECT CASE t.typtype
                WHEN 'e' THEN 'CREATE TYPE ' || pg_catalog.format_type(t.oid, NULL) || ' AS ENUM ('
                     || coalesce((SELECT string_agg(quote_literal(e.enumlabel), ', ' ORDER BY e.enumsortorder)
                                    FROM pg_catalog.pg_enum e WHERE e.enumtypid = t.oid), '') || ');'
                WHEN 'c' THEN 'CREATE TYPE ' || pg_catalog.format_type(t.oid, NULL) || ' AS ('
                     || coalesce((SELECT string_agg(quote_ident(a.attname) || ' '
                                                    || pg_catalog.format_type(a.atttypid, a.atttypmod), ', ' ORDER BY a.attnum)
                                    FROM pg_catalog.pg_attribute a
                                   WHERE a.attrelid = t.typrelid AND a.attnum > 0 AND NOT a.attisdropped), '') || ');'
                ELSE 'CREATE DOMAIN ' || pg_catalog.format_type(t.oid, NULL) || ' AS '
                     || pg_catalog.format_type(t.typbasetype, t.typtypmod)
                     || coalesce(' DEFAULT ' || t.typdefault, '')
                     || CASE WHEN t.typnotnull THEN ' NOT NULL' ELSE '' END
                     || coalesce((SELECT string_agg(' CONSTRAINT ' || quote_ident(c.conname) || ' '
                                                    || pg_catalog.pg_get_constraintdef(c.oid), '' ORDER BY c.oid)
                                    FROM pg_catalog.pg_constraint c WHERE c.contypid = t.oid), '') || ';'
              END AS sql
         FROM pg_catalog.pg_type t JOIN pg_catalog.pg_namespace n ON n.oid = t.typnamespace
        WHERE (t.typtype IN ('e', 'd')
               OR t.typtype = 'c' AND (SELECT c.relkind FROM pg_catalog.pg_class c WHERE c.oid = t.typrelid) = 'c')
          AND ${USER_SCHEMA} AND ${notInExtension("pg_type", "t.oid")}
        ORDER BY t.oid`,
    );
    await this.writeSection("Types", types.map((r) => r.sql));

    // Sequences of identity columns come with their tables.
    const sequences = await this.rows<{ sql: string }>(
      `SELECT 'CREATE SEQUENCE ' || ${qualified("c")} || ' AS ' || pg_catalog.format_type(s.seqtypid, NULL)
              || ' INCREMENT BY ' || s.seqincrement || ' MINVALUE ' || s.seqmin || ' MAXVALUE ' || s.seqmax
              || ' START WITH ' || s.seqstart || ' CACHE ' || s.seqcache
              || CASE WHEN s.seqcycle THEN ' CYCLE' ELSE ' NO CYCLE' END || ';' AS sql
         FROM pg_catalog.pg_sequence s
         JOIN pg_catalog.pg_class c ON c.oid = s.seqrelid
         JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace
        WHERE ${USER_SCHEMA} AND ${notInExtension("pg_class", "c.oid")}
          AND NOT EXISTS (SELECT 1 FROM pg_catalog.pg_depend d WHERE d.classid = 'pg_class'::regclass
                             AND d.objid = c.oid AND d.deptype = 'i')
        ORDER BY c.oid`,
    );
    await this.writeSection("Sequences", sequences.map((r) => r.sql));

    // Before the tables: defaults, checks and generated columns may call them. Their bodies
    // are not checked until they run, so they may name tables that come later.
    const functions = await this.rows<{ sql: string }>(
      `SELECT pg_catalog.pg_get_functiondef(p.oid) || ';' AS sql
         FROM pg_catalog.pg_proc p JOIN pg_catalog.pg_namespace n ON n.oid = p.pronamespace
        WHERE p.prokind IN ('f', 'p') AND ${USER_SCHEMA} AND ${notInExtension("pg_proc", "p.oid")}
        ORDER BY p.oid`,
    );
    await this.writeSection("Functions", functions.map((r) => r.sql));
  }

  private tables(): Promise<TableRow[]> {
    // Partitioned tables before their partitions; rows are read from the leaf tables only.
    return this.rows<TableRow>(
      `SELECT c.oid::text AS oid, ${qualified("c")} AS qname,
              CASE WHEN n.nspname = 'public' THEN c.relname ELSE n.nspname || '.' || c.relname END AS name,
              c.relkind::text AS relkind,
              (SELECT ${qualified("p", "pn")} FROM pg_catalog.pg_inherits i
                 JOIN pg_catalog.pg_class p ON p.oid = i.inhparent
                 JOIN pg_catalog.pg_namespace pn ON pn.oid = p.relnamespace
                WHERE i.inhrelid = c.oid AND c.relispartition) AS partition_of,
              CASE WHEN c.relispartition THEN pg_catalog.pg_get_expr(c.relpartbound, c.oid) END AS partition_bound,
              CASE WHEN c.relkind = 'p' THEN pg_catalog.pg_get_partkeydef(c.oid) END AS partition_key,
              c.reltuples::float8 AS reltuples, pg_catalog.pg_table_size(c.oid)::text AS bytes
         FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace
        WHERE c.relkind IN ('r', 'p') AND ${USER_SCHEMA} AND ${notInExtension("pg_class", "c.oid")}
        ORDER BY c.relispartition, c.oid`,
    );
  }

  private async columns(tables: TableRow[]): Promise<Map<string, ColumnRow[]>> {
    const rows = await this.rows<ColumnRow>(
      `SELECT a.attrelid::text AS attrelid, quote_ident(a.attname) AS name, a.attname,
              pg_catalog.format_type(a.atttypid, a.atttypmod) AS type, a.attnotnull AS notnull,
              a.attidentity::text AS identity, a.attgenerated::text AS generated,
              pg_catalog.pg_get_expr(ad.adbin, ad.adrelid) AS default,
              CASE WHEN a.attcollation <> t.typcollation THEN ${qualified("co", "cn", "collname")} END AS collation,
              t.typcategory = 'N' AS numeric,
              CASE WHEN a.attidentity <> '' THEN pg_catalog.pg_get_serial_sequence(a.attrelid::regclass::text, a.attname) END
                AS identity_sequence
         FROM pg_catalog.pg_attribute a
         JOIN pg_catalog.pg_type t ON t.oid = a.atttypid
         LEFT JOIN pg_catalog.pg_attrdef ad ON ad.adrelid = a.attrelid AND ad.adnum = a.attnum
         LEFT JOIN pg_catalog.pg_collation co ON co.oid = a.attcollation
         LEFT JOIN pg_catalog.pg_namespace cn ON cn.oid = co.collnamespace
        WHERE a.attrelid = ANY($1::oid[]) AND a.attnum > 0 AND NOT a.attisdropped
        ORDER BY a.attrelid, a.attnum`,
      [tables.map((t) => t.oid)],
    );
    const byTable = new Map<string, ColumnRow[]>();
    for (const row of rows) byTable.set(row.attrelid, [...(byTable.get(row.attrelid) ?? []), row]);
    return byTable;
  }

  private async writeTables(tables: TableRow[], columns: Map<string, ColumnRow[]>): Promise<void> {
    const constraints = await this.constraints(tables, "contype IN ('p', 'u', 'c', 'x')");
    const statements = tables.map((table) => {
      const own = constraints.get(table.oid) ?? [];
      if (table.partition_of) {
        const extra = own.length ? ` (\n  ${own.join(",\n  ")}\n)` : "";
        return `CREATE TABLE ${table.qname} PARTITION OF ${table.partition_of}${extra} ${table.partition_bound};`;
      }
      const lines = [...(columns.get(table.oid) ?? []).map(columnDefinition), ...own];
      const partitioned = table.partition_key ? ` PARTITION BY ${table.partition_key}` : "";
      return `CREATE TABLE ${table.qname} (\n  ${lines.join(",\n  ")}\n)${partitioned};`;
    });
    const owned = await this.rows<{ sql: string }>(
      `SELECT 'ALTER SEQUENCE ' || ${qualified("s", "sn")} || ' OWNED BY ' || ${qualified("t", "tn")}
              || '.' || quote_ident(a.attname) || ';' AS sql
         FROM pg_catalog.pg_depend d
         JOIN pg_catalog.pg_class s ON s.oid = d.objid AND s.relkind = 'S'
         JOIN pg_catalog.pg_namespace sn ON sn.oid = s.relnamespace
         JOIN pg_catalog.pg_class t ON t.oid = d.refobjid
         JOIN pg_catalog.pg_namespace tn ON tn.oid = t.relnamespace
         JOIN pg_catalog.pg_attribute a ON a.attrelid = t.oid AND a.attnum = d.refobjsubid
        WHERE d.classid = 'pg_class'::regclass AND d.refclassid = 'pg_class'::regclass
          AND d.deptype = 'a' AND t.oid = ANY($1::oid[])
        ORDER BY s.oid`,
      [tables.map((t) => t.oid)],
    );
    await this.writeSection("Tables", [...statements, ...owned.map((r) => r.sql)]);
  }

  /** Constraint clauses of each table; those a partition inherits from its parent are left out. */
  private async constraints(tables: TableRow[], kinds: string): Promise<Map<string, string[]>> {
    const rows = await this.rows<{ conrelid: string; clause: string }>(
      `SELECT conrelid::text AS conrelid,
              'CONSTRAINT ' || quote_ident(conname) || ' ' || pg_catalog.pg_get_constraintdef(oid) AS clause
         FROM pg_catalog.pg_constraint
        WHERE conrelid = ANY($1::oid[]) AND ${kinds} AND conislocal AND conparentid = 0
        ORDER BY conrelid, contype <> 'p', oid`,
      [tables.map((t) => t.oid)],
    );
    const byTable = new Map<string, string[]>();
    for (const row of rows) byTable.set(row.conrelid, [...(byTable.get(row.conrelid) ?? []), row.clause]);
    return byTable;
  }

  private async writeRows(table: TableRow, columns: ColumnRow[], progress: DumpProgress, index: number): Promise<void> {
    const written = columns.filter((c) => c.generated === "");
    if (written.length === 0) return;
    const overriding = written.some((c) => c.identity === "a") ? " OVERRIDING SYSTEM VALUE" : "";
    const batch = new InsertBatcher(
      this.sink,
      `INSERT INTO ${table.qname} (${written.map((c) => c.name).join(", ")})${overriding} VALUES`,
    );
    const numeric = written.map((c) => c.numeric);

    await this.sink.write(`\n-- Rows of ${commentText(table.qname)}\n`);
    await this.client.query(
      `DECLARE tolvanex_backup NO SCROLL CURSOR FOR SELECT ${written.map((c) => c.name).join(", ")} FROM ONLY ${table.qname}`,
    );
    const fetch = () => {
      const next = this.client.query<(string | null)[]>({ text: `FETCH FORWARD ${FETCH_ROWS} FROM tolvanex_backup`, rowMode: "array", types: rawText });
      next.catch(() => undefined); // a batch left waiting by a failure fails with the connection, unheard
      return next;
    };
    let count = 0;
    progress.rows(index, 0);
    // The next batch is asked for before this one is written, so the server works meanwhile.
    for (let pending = fetch(); ; ) {
      const { rows } = await pending;
      this.sink.signal.throwIfAborted();
      const more = rows.length === FETCH_ROWS;
      if (more) pending = fetch();
      for (const row of rows) {
        if (batch.push(rowLiteral(row, numeric))) await batch.flush();
      }
      count += rows.length;
      progress.rows(index, count);
      if (!more) break;
    }
    await batch.flush();
    await this.client.query("CLOSE tolvanex_backup");
  }

  private async writeSequencePositions(tables: TableRow[], columns: Map<string, ColumnRow[]>): Promise<void> {
    const sequences = await this.rows<{ qname: string }>(
      `SELECT ${qualified("c")} AS qname FROM pg_catalog.pg_class c
         JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace
        WHERE c.relkind = 'S' AND ${USER_SCHEMA} AND ${notInExtension("pg_class", "c.oid")}
        ORDER BY c.oid`,
    );
    // The restored identity sequence gets a name of its own, so it is found through its column.
    const identityTarget = new Map<string, string>();
    for (const table of tables) {
      for (const c of columns.get(table.oid) ?? []) {
        if (!c.identity_sequence) continue;
        const target = `pg_catalog.pg_get_serial_sequence(${quoteLiteral(table.qname)}, ${quoteLiteral(c.attname)})`;
        identityTarget.set(c.identity_sequence, target);
      }
    }
    const statements: string[] = [];
    for (const { qname } of sequences) {
      const [state] = await this.rows<{ last_value: string; is_called: boolean }>(
        `SELECT last_value::text AS last_value, is_called FROM ${qname}`,
      );
      const target = identityTarget.get(qname) ?? quoteLiteral(qname);
      statements.push(`SELECT pg_catalog.setval(${target}, ${state.last_value}, ${state.is_called});`);
    }
    await this.writeSection("Sequence positions", statements);
  }

  private async writeIndexes(tables: TableRow[]): Promise<void> {
    const indexes = await this.rows<{ def: string }>(
      `SELECT pg_catalog.pg_get_indexdef(i.indexrelid) AS def
         FROM pg_catalog.pg_index i
        WHERE i.indrelid = ANY($1::oid[])
          AND NOT EXISTS (SELECT 1 FROM pg_catalog.pg_constraint c
                           WHERE c.conindid = i.indexrelid AND c.conrelid = i.indrelid AND c.contype IN ('p', 'u', 'x'))
          AND NOT EXISTS (SELECT 1 FROM pg_catalog.pg_inherits h WHERE h.inhrelid = i.indexrelid)
        ORDER BY i.indexrelid`,
      [tables.map((t) => t.oid)],
    );
    // An index of a partitioned table is restored on the whole hierarchy at once.
    await this.writeSection("Indexes", indexes.map((r) => `${r.def.replace(/ ON ONLY /, " ON ")};`));
  }

  private async writeForeignKeys(tables: TableRow[]): Promise<void> {
    const keys = await this.constraints(tables, "contype = 'f'");
    const statements = tables.flatMap((t) =>
      (keys.get(t.oid) ?? []).map((clause) => `ALTER TABLE ${t.qname} ADD ${clause};`),
    );
    await this.writeSection("Foreign keys", statements);
  }

  /** Last, so that they do not fire while the rows are restored. */
  private async writeTriggers(tables: TableRow[]): Promise<void> {
    const triggers = await this.rows<{ sql: string }>(
      `SELECT pg_catalog.pg_get_triggerdef(t.oid) || ';' AS sql
         FROM pg_catalog.pg_trigger t
        WHERE t.tgrelid = ANY($1::oid[]) AND NOT t.tgisinternal AND t.tgparentid = 0
        ORDER BY t.oid`,
      [tables.map((t) => t.oid)],
    );
    await this.writeSection("Triggers", triggers.map((r) => r.sql));
  }

  private async writeViews(): Promise<void> {
    // In creation order, which puts a view after the views it reads.
    const views = await this.rows<{ sql: string }>(
      `SELECT CASE c.relkind WHEN 'v' THEN 'CREATE VIEW ' ELSE 'CREATE MATERIALIZED VIEW ' END
              || ${qualified("c")} || ' AS' || E'\\n' || rtrim(pg_catalog.pg_get_viewdef(c.oid), E'; \\n') || ';' AS sql
         FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace
        WHERE c.relkind IN ('v', 'm') AND ${USER_SCHEMA} AND ${notInExtension("pg_class", "c.oid")}
        ORDER BY c.oid`,
    );
    await this.writeSection("Views", views.map((r) => r.sql));
  }

  private async writeSection(title: string, statements: string[]): Promise<void> {
    if (statements.length === 0) return;
    await this.sink.write(`\n-- ${title}\n${statements.join("\n")}\n`);
  }
}

function columnDefinition(c: ColumnRow): string {
  let def = `${c.name} ${c.type}`;
  if (c.collation) def += ` COLLATE ${c.collation}`;
  if (c.identity) def += ` GENERATED ${c.identity === "a" ? "ALWAYS" : "BY DEFAULT"} AS IDENTITY`;
  else if (c.generated === "s") def += ` GENERATED ALWAYS AS (${c.default}) STORED`;
  else if (c.default !== null) def += ` DEFAULT ${c.default}`;
  if (c.notnull && !c.identity) def += " NOT NULL";
  return def;
}

const NUMBER = /^[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?$/;

function rowLiteral(row: (string | null)[], numeric: boolean[]): string {
  let text = "(";
  for (let i = 0; i < row.length; i++) text += (i === 0 ? "" : ", ") + literal(row[i], numeric[i]);
  return `${text})`;
}

/** A value as the server printed it, as an SQL literal (standard_conforming_strings on). */
export function literal(value: string | null, numeric: boolean): string {
  if (value === null) return "NULL";
  if (numeric && NUMBER.test(value)) return value;
  return quoteLiteral(value);
}

function quoteLiteral(text: string): string {
  return `'${text.includes("'") ? text.replace(/'/g, "''") : text}'`;
}

/** SQL that renders the schema-qualified, quoted name of relation alias `rel` in `ns`. */
function qualified(rel: string, ns = "n", column = "relname"): string {
  return `quote_ident(${ns}.nspname) || '.' || quote_ident(${rel}.${column})`;
}

function toEstimate(table: TableRow): TableEstimate {
  const dataless = table.relkind !== "r";
  return {
    name: table.name,
    bytes: dataless ? 0 : Number(table.bytes),
    rows: table.reltuples >= 0 ? table.reltuples : null,
  };
}
