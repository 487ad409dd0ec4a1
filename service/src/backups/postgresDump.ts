// Plain SQL dump of one PostgreSQL database, read in a single read-only snapshot on a
// connection of its own; the fallback when no fitting pg_dump is installed. The file restores
// into an empty database with psql: extensions, schemas, types and domains, sequences,
// functions, procedures and aggregates, tables (unlogged, inherited and partitioned ones
// included) and views in the order their dependencies ask, then the rows as COPY blocks,
// sequence positions, materialized view contents, indexes, foreign keys, triggers, rules and
// comments. Owners, grants and row security policies are not written.
import pg from "pg";
import { to as copyTo } from "pg-copy-streams";
import type { DumpSink } from "../engines/engine";
import { doubleQuoted } from "../engines/identifiers";
import { untilAborted } from "./abort";
import { BUILT_IN_DUMP_END, BUILT_IN_DUMP_ENDS } from "./dumpEnd";
import { DumpProgress, type TableEstimate } from "./dumpProgress";
import { BACKUP_APPLICATION_NAME, commentText, orderByDependencies, type DumpConnection } from "./sqlDump";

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
  unlogged: boolean;
  partition_of: string | null;
  partition_bound: string | null;
  partition_key: string | null;
  inherits: string | null;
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
  local: boolean;
  identity_sequence: string | null;
}

/** A statement of the structure written before the rows, with what it needs created first. */
interface StructureObject {
  /** "rel:", "type:" or "proc:" and the object's oid, as the dependency query names them. */
  key: string;
  /** Creation order (the oid), kept where dependencies leave a choice. */
  rank: number;
  sql: string;
}

export async function dumpPostgres(conn: DumpConnection, sink: DumpSink): Promise<void> {
  const client = new pg.Client({ ...conn, application_name: BACKUP_APPLICATION_NAME });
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
        `${BUILT_IN_DUMP_ENDS}\n` +
        `-- Owners, grants and row security policies are not written: the restoring user owns every object.\n` +
        `-- Restore into an empty database, e.g.: psql -1 -d <database> -f <this file>\n\n` +
        `SET statement_timeout = 0;\nSET lock_timeout = 0;\nSET client_encoding = 'UTF8';\n` +
        `SET standard_conforming_strings = on;\nSELECT pg_catalog.set_config('search_path', '', false);\n` +
        `SET check_function_bodies = false;\nSET client_min_messages = warning;\n\n`,
    );

    const tables = await this.tables();
    const progress = new DumpProgress(this.sink, tables.map(toEstimate));
    progress.structure();
    await this.writeSchemasAndExtensions();
    const columns = await this.columns(tables);
    await this.writeStructure(tables, columns);

    for (const [index, table] of tables.entries()) {
      if (table.relkind === "r") await this.writeRows(table, columns.get(table.oid) ?? [], progress, index);
      progress.tableDone(index);
    }

    progress.finishing();
    await this.writeSequencePositions(tables, columns);
    await this.writeMaterializedViewContents();
    const relations = await this.rows<{ oid: string }>(
      `SELECT c.oid::text AS oid FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace
        WHERE c.relkind IN ('r', 'p', 'm', 'v') AND ${USER_SCHEMA} AND ${notInExtension("pg_class", "c.oid")}`,
    );
    const oids = relations.map((r) => r.oid);
    await this.writeIndexes(oids);
    await this.writeForeignKeys(tables);
    await this.writeTriggers(oids);
    await this.writeRules(oids);
    await this.writeComments();
    await this.sink.write(`\n${BUILT_IN_DUMP_END}\n`);
  }

  private async writeSchemasAndExtensions(): Promise<void> {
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
    await this.writeSection(
      "Schemas and extensions",
      [...schemas, ...extensions].map((r) => r.sql),
    );
  }

  /** Types, sequences, routines, tables and views, each after the objects it needs. */
  private async writeStructure(tables: TableRow[], columns: Map<string, ColumnRow[]>): Promise<void> {
    const objects = [
      ...(await this.types()),
      ...(await this.sequences()),
      ...(await this.routines()),
      ...(await this.aggregates()),
      ...(await this.tableStatements(tables, columns)),
      ...(await this.views()),
    ];
    const ordered = orderByDependencies(objects, await this.dependencies());
    await this.writeSection(
      "Structure",
      ordered.map((o) => o.sql),
    );
    await this.writeSection("Sequence ownership", await this.sequenceOwnership(tables));
  }

  private types(): Promise<StructureObject[]> {
    return this.rows<StructureObject>(
      `SELECT 'type:' || t.oid AS key, t.oid::int8::float8 AS rank, CASE t.typtype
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
          AND ${USER_SCHEMA} AND ${notInExtension("pg_type", "t.oid")}`,
    );
  }

  /** Sequences of identity columns come with their tables. */
  private sequences(): Promise<StructureObject[]> {
    return this.rows<StructureObject>(
      `SELECT 'rel:' || c.oid AS key, c.oid::int8::float8 AS rank,
              'CREATE SEQUENCE ' || ${qualified("c")} || ' AS ' || pg_catalog.format_type(s.seqtypid, NULL)
              || ' INCREMENT BY ' || s.seqincrement || ' MINVALUE ' || s.seqmin || ' MAXVALUE ' || s.seqmax
              || ' START WITH ' || s.seqstart || ' CACHE ' || s.seqcache
              || CASE WHEN s.seqcycle THEN ' CYCLE' ELSE ' NO CYCLE' END || ';' AS sql
         FROM pg_catalog.pg_sequence s
         JOIN pg_catalog.pg_class c ON c.oid = s.seqrelid
         JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace
        WHERE ${USER_SCHEMA} AND ${notInExtension("pg_class", "c.oid")}
          AND NOT EXISTS (SELECT 1 FROM pg_catalog.pg_depend d WHERE d.classid = 'pg_class'::regclass
                             AND d.objid = c.oid AND d.deptype = 'i')`,
    );
  }

  /** Functions and procedures. Their bodies are not checked when created, so a body may name
   *  tables that come later; what their signatures name comes first. */
  private routines(): Promise<StructureObject[]> {
    return this.rows<StructureObject>(
      `SELECT 'proc:' || p.oid AS key, p.oid::int8::float8 AS rank, pg_catalog.pg_get_functiondef(p.oid) || ';' AS sql
         FROM pg_catalog.pg_proc p JOIN pg_catalog.pg_namespace n ON n.oid = p.pronamespace
        WHERE p.prokind IN ('f', 'p', 'w') AND ${USER_SCHEMA} AND ${notInExtension("pg_proc", "p.oid")}`,
    );
  }

  private aggregates(): Promise<StructureObject[]> {
    const fn = (column: string, option: string) =>
      `CASE WHEN a.${column} <> 0 THEN ', ${option} = ' || a.${column}::regproc::text ELSE '' END`;
    const modify = (column: string, option: string) =>
      `', ${option} = ' || CASE a.${column} WHEN 'r' THEN 'READ_ONLY' WHEN 's' THEN 'SHAREABLE' ELSE 'READ_WRITE' END`;
    return this.rows<StructureObject>(
      `SELECT 'proc:' || p.oid AS key, p.oid::int8::float8 AS rank,
              'CREATE AGGREGATE ' || ${qualified("p", "n", "proname")} || ' (' || pg_catalog.pg_get_function_arguments(p.oid) || ') ('
              || 'SFUNC = ' || a.aggtransfn::regproc::text || ', STYPE = ' || pg_catalog.format_type(a.aggtranstype, NULL)
              || CASE WHEN a.aggtransspace <> 0 THEN ', SSPACE = ' || a.aggtransspace ELSE '' END
              || ${fn("aggfinalfn", "FINALFUNC")}
              || CASE WHEN a.aggfinalextra THEN ', FINALFUNC_EXTRA' ELSE '' END
              || CASE WHEN a.aggfinalfn <> 0 THEN ${modify("aggfinalmodify", "FINALFUNC_MODIFY")} ELSE '' END
              || ${fn("aggcombinefn", "COMBINEFUNC")} || ${fn("aggserialfn", "SERIALFUNC")} || ${fn("aggdeserialfn", "DESERIALFUNC")}
              || coalesce(', INITCOND = ' || quote_literal(a.agginitval), '')
              || ${fn("aggmtransfn", "MSFUNC")} || ${fn("aggminvtransfn", "MINVFUNC")}
              || CASE WHEN a.aggmtranstype <> 0 THEN ', MSTYPE = ' || pg_catalog.format_type(a.aggmtranstype, NULL) ELSE '' END
              || CASE WHEN a.aggmtransspace <> 0 THEN ', MSSPACE = ' || a.aggmtransspace ELSE '' END
              || ${fn("aggmfinalfn", "MFINALFUNC")}
              || CASE WHEN a.aggmfinalextra THEN ', MFINALFUNC_EXTRA' ELSE '' END
              || CASE WHEN a.aggmfinalfn <> 0 THEN ${modify("aggmfinalmodify", "MFINALFUNC_MODIFY")} ELSE '' END
              || coalesce(', MINITCOND = ' || quote_literal(a.aggminitval), '')
              || CASE WHEN a.aggsortop <> 0 THEN ', SORTOP = OPERATOR(' || (SELECT quote_ident(opn.nspname) || '.' || o.oprname
                        FROM pg_catalog.pg_operator o JOIN pg_catalog.pg_namespace opn ON opn.oid = o.oprnamespace
                       WHERE o.oid = a.aggsortop) || ')' ELSE '' END
              || CASE WHEN a.aggkind = 'h' THEN ', HYPOTHETICAL' ELSE '' END
              || ', PARALLEL = ' || CASE p.proparallel WHEN 's' THEN 'SAFE' WHEN 'r' THEN 'RESTRICTED' ELSE 'UNSAFE' END
              || ');' AS sql
         FROM pg_catalog.pg_aggregate a
         JOIN pg_catalog.pg_proc p ON p.oid = a.aggfnoid
         JOIN pg_catalog.pg_namespace n ON n.oid = p.pronamespace
        WHERE ${USER_SCHEMA} AND ${notInExtension("pg_proc", "p.oid")}`,
    );
  }

  private async tableStatements(tables: TableRow[], columns: Map<string, ColumnRow[]>): Promise<StructureObject[]> {
    const constraints = await this.constraints(tables, "contype IN ('p', 'u', 'c', 'x')");
    return tables.map((table) => {
      const own = constraints.get(table.oid) ?? [];
      const create = `CREATE ${table.unlogged ? "UNLOGGED " : ""}TABLE ${table.qname}`;
      const statements: string[] = [];
      if (table.partition_of) {
        const extra = own.length ? ` (\n  ${own.join(",\n  ")}\n)` : "";
        statements.push(`${create} PARTITION OF ${table.partition_of}${extra} ${table.partition_bound};`);
      } else {
        const tableColumns = columns.get(table.oid) ?? [];
        const lines = [...tableColumns.filter((c) => c.local).map(columnDefinition), ...own];
        const inherits = table.inherits ? ` INHERITS (${table.inherits})` : "";
        const partitioned = table.partition_key ? ` PARTITION BY ${table.partition_key}` : "";
        statements.push(`${create} (\n  ${lines.join(",\n  ")}\n)${inherits}${partitioned};`);
        // An inherited column takes its parent's default and nullability; a child that set
        // its own keeps them.
        for (const c of tableColumns.filter((c) => !c.local)) {
          const column = `ALTER TABLE ONLY ${table.qname} ALTER COLUMN ${c.name}`;
          if (c.default !== null && c.generated === "") statements.push(`${column} SET DEFAULT ${c.default};`);
          if (c.notnull) statements.push(`${column} SET NOT NULL;`);
        }
      }
      return { key: `rel:${table.oid}`, rank: Number(table.oid), sql: statements.join("\n") };
    });
  }

  /** Views, and materialized views without their rows (filled once the tables have theirs). */
  private views(): Promise<StructureObject[]> {
    return this.rows<StructureObject>(
      `SELECT 'rel:' || c.oid AS key, c.oid::int8::float8 AS rank,
              CASE c.relkind WHEN 'v' THEN 'CREATE VIEW ' ELSE 'CREATE MATERIALIZED VIEW ' END
              || ${qualified("c")} || ' AS' || E'\\n' || rtrim(pg_catalog.pg_get_viewdef(c.oid), E'; \\n')
              || CASE c.relkind WHEN 'm' THEN E'\\nWITH NO DATA' ELSE '' END || ';' AS sql
         FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace
        WHERE c.relkind IN ('v', 'm') AND ${USER_SCHEMA} AND ${notInExtension("pg_class", "c.oid")}`,
    );
  }

  /** Which structure object needs which: pg_depend's normal dependencies and the inheritance
   *  links, each end named by the object that creates it (a column default by its table, a
   *  table's row type by the table, an array type by its element type…). */
  private async dependencies(): Promise<[string, string][]> {
    const owner = (classid: string, objid: string) => `CASE
        WHEN ${classid} = 'pg_catalog.pg_class'::regclass THEN
          (SELECT CASE WHEN k.relkind = 'c' THEN 'type:' || k.reltype ELSE 'rel:' || k.oid END FROM pg_catalog.pg_class k WHERE k.oid = ${objid})
        WHEN ${classid} = 'pg_catalog.pg_type'::regclass THEN
          (SELECT CASE WHEN r.oid IS NULL THEN 'type:' || e.oid WHEN r.relkind = 'c' THEN 'type:' || e.oid ELSE 'rel:' || r.oid END
             FROM pg_catalog.pg_type t
             JOIN pg_catalog.pg_type e ON e.oid = CASE WHEN t.typcategory = 'A' AND t.typelem <> 0 THEN t.typelem ELSE t.oid END
             LEFT JOIN pg_catalog.pg_class r ON r.oid = e.typrelid
            WHERE t.oid = ${objid})
        WHEN ${classid} = 'pg_catalog.pg_proc'::regclass THEN 'proc:' || ${objid}
        WHEN ${classid} = 'pg_catalog.pg_attrdef'::regclass THEN
          (SELECT 'rel:' || ad.adrelid FROM pg_catalog.pg_attrdef ad WHERE ad.oid = ${objid})
        WHEN ${classid} = 'pg_catalog.pg_constraint'::regclass THEN
          (SELECT CASE WHEN x.contype = 'f' THEN NULL WHEN x.conrelid <> 0 THEN 'rel:' || x.conrelid ELSE 'type:' || x.contypid END
             FROM pg_catalog.pg_constraint x WHERE x.oid = ${objid})
        WHEN ${classid} = 'pg_catalog.pg_rewrite'::regclass THEN
          (SELECT 'rel:' || w.ev_class FROM pg_catalog.pg_rewrite w WHERE w.oid = ${objid} AND w.rulename = '_RETURN')
      END`;
    const rows = await this.rows<{ object: string | null; needs: string | null }>(
      `SELECT DISTINCT ${owner("d.classid", "d.objid")} AS object, ${owner("d.refclassid", "d.refobjid")} AS needs
         FROM pg_catalog.pg_depend d WHERE d.deptype = 'n'
       UNION
       SELECT DISTINCT 'rel:' || i.inhrelid, 'rel:' || i.inhparent FROM pg_catalog.pg_inherits i`,
    );
    return rows.filter((r) => r.object && r.needs).map((r) => [r.object!, r.needs!]);
  }

  private async sequenceOwnership(tables: TableRow[]): Promise<string[]> {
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
    return owned.map((r) => r.sql);
  }

  private tables(): Promise<TableRow[]> {
    // Partitioned tables before their partitions; rows are read from the leaf tables only.
    return this.rows<TableRow>(
      `SELECT c.oid::text AS oid, ${qualified("c")} AS qname,
              CASE WHEN n.nspname = 'public' THEN c.relname ELSE n.nspname || '.' || c.relname END AS name,
              c.relkind::text AS relkind, c.relpersistence = 'u' AS unlogged,
              (SELECT ${qualified("p", "pn")} FROM pg_catalog.pg_inherits i
                 JOIN pg_catalog.pg_class p ON p.oid = i.inhparent
                 JOIN pg_catalog.pg_namespace pn ON pn.oid = p.relnamespace
                WHERE i.inhrelid = c.oid AND c.relispartition) AS partition_of,
              CASE WHEN c.relispartition THEN pg_catalog.pg_get_expr(c.relpartbound, c.oid) END AS partition_bound,
              CASE WHEN c.relkind = 'p' THEN pg_catalog.pg_get_partkeydef(c.oid) END AS partition_key,
              (SELECT string_agg(${qualified("p", "pn")}, ', ' ORDER BY i.inhseqno) FROM pg_catalog.pg_inherits i
                 JOIN pg_catalog.pg_class p ON p.oid = i.inhparent
                 JOIN pg_catalog.pg_namespace pn ON pn.oid = p.relnamespace
                WHERE i.inhrelid = c.oid AND NOT c.relispartition) AS inherits,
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
              a.attislocal AS local,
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

  /** Constraint clauses of each table; those a partition or child inherits from its parent
   *  are left out. */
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

  /** The rows as the server writes them for COPY, passed through untouched. */
  private async writeRows(table: TableRow, columns: ColumnRow[], progress: DumpProgress, index: number): Promise<void> {
    const written = columns.filter((c) => c.generated === "");
    if (written.length === 0) return;
    const list = written.map((c) => c.name).join(", ");
    await this.sink.write(`\nCOPY ${table.qname} (${list}) FROM stdin;\n`);
    let count = 0;
    progress.rows(index, 0);
    // COPY TO of a table reads that table alone, never its inheritance children.
    for await (const chunk of this.client.query(
      copyTo(`COPY ${table.qname} (${list}) TO STDOUT`),
    ) as AsyncIterable<Buffer>) {
      count += lineCount(chunk); // one line per row: line breaks inside values are escaped
      await this.sink.write(chunk);
      progress.rows(index, count);
    }
    await this.sink.write("\\.\n");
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

  /** In creation order, so a materialized view reading another is filled after it. */
  private async writeMaterializedViewContents(): Promise<void> {
    const views = await this.rows<{ sql: string }>(
      `SELECT 'REFRESH MATERIALIZED VIEW ' || ${qualified("c")} || ';' AS sql
         FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace
        WHERE c.relkind = 'm' AND c.relispopulated AND ${USER_SCHEMA} AND ${notInExtension("pg_class", "c.oid")}
        ORDER BY c.oid`,
    );
    await this.writeSection(
      "Materialized view contents",
      views.map((r) => r.sql),
    );
  }

  private async writeIndexes(relations: string[]): Promise<void> {
    const indexes = await this.rows<{ def: string }>(
      `SELECT pg_catalog.pg_get_indexdef(i.indexrelid) AS def
         FROM pg_catalog.pg_index i
        WHERE i.indrelid = ANY($1::oid[])
          AND NOT EXISTS (SELECT 1 FROM pg_catalog.pg_constraint c
                           WHERE c.conindid = i.indexrelid AND c.conrelid = i.indrelid AND c.contype IN ('p', 'u', 'x'))
          AND NOT EXISTS (SELECT 1 FROM pg_catalog.pg_inherits h WHERE h.inhrelid = i.indexrelid)
        ORDER BY i.indexrelid`,
      [relations],
    );
    // An index of a partitioned table is restored on the whole hierarchy at once.
    await this.writeSection(
      "Indexes",
      indexes.map((r) => `${r.def.replace(/ ON ONLY /, " ON ")};`),
    );
  }

  private async writeForeignKeys(tables: TableRow[]): Promise<void> {
    const keys = await this.constraints(tables, "contype = 'f'");
    const statements = tables.flatMap((t) =>
      (keys.get(t.oid) ?? []).map((clause) => `ALTER TABLE ${t.qname} ADD ${clause};`),
    );
    await this.writeSection("Foreign keys", statements);
  }

  /** After the rows, so that they do not fire while the rows are restored. */
  private async writeTriggers(relations: string[]): Promise<void> {
    const triggers = await this.rows<{ sql: string }>(
      `SELECT pg_catalog.pg_get_triggerdef(t.oid) || ';' AS sql
         FROM pg_catalog.pg_trigger t
        WHERE t.tgrelid = ANY($1::oid[]) AND NOT t.tgisinternal AND t.tgparentid = 0
        ORDER BY t.oid`,
      [relations],
    );
    await this.writeSection(
      "Triggers",
      triggers.map((r) => r.sql),
    );
  }

  private async writeRules(relations: string[]): Promise<void> {
    const rules = await this.rows<{ sql: string }>(
      `SELECT pg_catalog.pg_get_ruledef(r.oid) AS sql FROM pg_catalog.pg_rewrite r
        WHERE r.ev_class = ANY($1::oid[]) AND r.rulename <> '_RETURN' ORDER BY r.oid`,
      [relations],
    );
    await this.writeSection(
      "Rules",
      rules.map((r) => r.sql),
    );
  }

  /** Comments on the objects written above (not on extensions' own, which come with them). */
  private async writeComments(): Promise<void> {
    const comments = await this.rows<{ type: string; identity: string; description: string }>(
      `SELECT o.type, CASE WHEN o.type = 'domain constraint'
                           THEN (SELECT quote_ident(x.conname) || ' ON DOMAIN ' || x.contypid::regtype::text
                                   FROM pg_catalog.pg_constraint x WHERE x.oid = d.objoid)
                           ELSE o.identity END AS identity, d.description
         FROM pg_catalog.pg_description d, pg_catalog.pg_identify_object(d.classoid, d.objoid, d.objsubid) o
        WHERE d.classoid IN ('pg_catalog.pg_class'::regclass, 'pg_catalog.pg_type'::regclass, 'pg_catalog.pg_proc'::regclass,
                             'pg_catalog.pg_namespace'::regclass, 'pg_catalog.pg_constraint'::regclass,
                             'pg_catalog.pg_trigger'::regclass, 'pg_catalog.pg_rewrite'::regclass)
          AND coalesce(o.schema, o.name) <> 'information_schema' AND coalesce(o.schema, o.name) NOT LIKE 'pg\\_%'
          AND NOT (o.type = 'schema' AND o.name = 'public' AND d.description = 'standard public schema')
          AND NOT EXISTS (SELECT 1 FROM pg_catalog.pg_depend e WHERE e.deptype = 'e' AND e.objid = d.objoid AND e.classid = d.classoid)
        ORDER BY d.classoid, d.objoid, d.objsubid`,
    );
    const statements = comments.flatMap(({ type, identity, description }) => {
      const keyword = COMMENT_KEYWORDS[type] ?? (type.endsWith(" column") ? "COLUMN" : type.toUpperCase());
      return /^[A-Z ]+$/.test(keyword) ? [`COMMENT ON ${keyword} ${identity} IS ${quoteLiteral(description)};`] : [];
    });
    await this.writeSection("Comments", statements);
  }

  private async writeSection(title: string, statements: string[]): Promise<void> {
    if (statements.length === 0) return;
    await this.sink.write(`\n-- ${title}\n${statements.join("\n")}\n`);
  }
}

/** COMMENT ON's word for the object types whose name differs from it. */
const COMMENT_KEYWORDS: Record<string, string> = {
  "table constraint": "CONSTRAINT",
  "domain constraint": "CONSTRAINT",
  "composite type": "TYPE",
};

function columnDefinition(c: ColumnRow): string {
  let def = `${c.name} ${c.type}`;
  if (c.collation) def += ` COLLATE ${c.collation}`;
  if (c.identity) def += ` GENERATED ${c.identity === "a" ? "ALWAYS" : "BY DEFAULT"} AS IDENTITY`;
  else if (c.generated === "s") def += ` GENERATED ALWAYS AS (${c.default}) STORED`;
  else if (c.default !== null) def += ` DEFAULT ${c.default}`;
  if (c.notnull && !c.identity) def += " NOT NULL";
  return def;
}

function lineCount(chunk: Buffer): number {
  let count = 0;
  for (let at = chunk.indexOf(10); at >= 0; at = chunk.indexOf(10, at + 1)) count++;
  return count;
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
