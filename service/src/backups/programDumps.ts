// Backups written by the servers' own dump programs, which know every kind of object their
// server has: pg_dump (plain SQL) and mariadb-dump / mysqldump. Each is used only when it can
// serve the server at hand; otherwise the caller falls back on the built-in dumps. Progress
// comes from the program's verbose output, which names each table as its rows begin.
import { fstat as fstatCallback } from "node:fs";
import { promisify } from "node:util";
import type mysql from "mysql2/promise";
import type { DumpSink } from "../engines/engine";
import { connectionString, findFittingProgram, mysqlProgramMessage, runClient, serverMessage } from "./clientPrograms";
import { DumpProgress, type TableEstimate } from "./dumpProgress";
import { BACKUP_APPLICATION_NAME, withMysql, withPostgres, type DumpConnection } from "./sqlDump";

/** Dumps with pg_dump when one of a major version at least the server's is installed;
 *  false (and nothing written) when there is none. */
export async function dumpWithPgDump(conn: DumpConnection, sink: DumpSink): Promise<boolean> {
  const { serverMajor, tables } = await describePostgres(conn);
  const program = await findFittingProgram(["pg_dump"], (version) => {
    const major = postgresMajor(version.match(/\(PostgreSQL\) (\d+)(?:\.(\d+))?/));
    return major !== null && major >= serverMajor;
  });
  if (!program) return false;
  const keys = tables.map((t) => t.key);
  await runDump(sink, tables, {
    program,
    // Every connection setting travels quoted inside one connection string, so no name can
    // be taken for an option or a setting of its own.
    args: ["--format=plain", "--verbose", "--no-password", "--dbname", connectionString(conn, BACKUP_APPLICATION_NAME)],
    env: { PGPASSWORD: conn.password },
    tableStarting: (line) => {
      const name = line.match(/^pg_dump: dumping contents of table "(.*)"$/)?.[1];
      return name === undefined ? null : keys.indexOf(name);
    },
    failure: (lines) => serverMessage(lines, "pg_dump"),
  });
  return true;
}

/** Dumps with the MariaDB or MySQL dump program that belongs to the server's kind (MySQL's
 *  own of a version at least the server's); false when there is none. */
export async function dumpWithMariadbDump(conn: DumpConnection, sink: DumpSink): Promise<boolean> {
  const { version, tables } = await describeMysql(conn);
  const mariadbServer = /mariadb/i.test(version);
  const serverVersion = versionNumber(version.match(/^(\d+)\.(\d+)/));
  const program = await findFittingProgram(mariadbServer ? ["mariadb-dump", "mysqldump"] : ["mysqldump"], (text) => {
    if (mariadbServer) return /mariadb/i.test(text);
    return !/mariadb/i.test(text) && versionNumber(text.match(/Ver (\d+)\.(\d+)/)) >= serverVersion;
  });
  if (!program) return false;
  const keys = tables.map((t) => t.key);
  await runDump(sink, tables, {
    program,
    args: [
      `--host=${conn.host}`,
      `--port=${conn.port}`,
      `--user=${conn.user}`,
      "--protocol=TCP",
      "--single-transaction",
      "--routines",
      "--events",
      "--triggers",
      "--hex-blob",
      "--default-character-set=utf8mb4",
      "--no-tablespaces",
      "--verbose",
      // MySQL's own program would otherwise write replication state that a restore refuses.
      ...(mariadbServer ? [] : ["--set-gtid-purged=OFF", "--column-statistics=0"]),
      "--",
      conn.database,
    ],
    env: { MYSQL_PWD: conn.password },
    tableStarting: (line) => {
      const name = line.match(/^-- Retrieving table structure for table (.*)\.\.\.$/)?.[1];
      return name === undefined ? null : keys.indexOf(name);
    },
    failure: mysqlProgramMessage,
  });
  return true;
}

interface Estimate extends TableEstimate {
  /** The table's name as the dump program prints it. */
  key: string;
}

interface DumpRun {
  program: string;
  args: string[];
  env: Record<string, string>;
  /** The index in the table list of a table whose rows begin at this line of error output;
   *  -1 for a table not in the list, null for any other line. */
  tableStarting(line: string): number | null;
  failure(lines: string[]): string;
}

/** How often the size of the file is read for the progress of the table being written. */
const SIZE_POLL_MS = 250;
const fstat = promisify(fstatCallback);

async function runDump(sink: DumpSink, tables: Estimate[], dump: DumpRun): Promise<void> {
  const progress = new DumpProgress(sink, tables);
  progress.structure();
  // The program writes straight into the backup file; its size tells how far it got.
  const fd = await sink.descriptor();
  const written = async () => (await fstat(fd)).size;
  let current = -1;
  let tableStart = 0;
  const poll = setInterval(() => {
    if (current < 0) return;
    const index = current;
    void written().then(
      (size) => index === current && progress.bytes(index, size - tableStart),
      () => undefined,
    );
  }, SIZE_POLL_MS);
  try {
    await runClient({
      program: dump.program,
      args: dump.args,
      env: dump.env,
      signal: sink.signal,
      output: fd,
      onErrorLine: (line) => {
        const index = dump.tableStarting(line);
        if (index === null) return;
        if (current >= 0) progress.tableDone(current);
        current = index;
        if (index < 0) return;
        progress.bytes(index, 0);
        void written().then(
          (size) => (tableStart = size),
          () => undefined,
        );
      },
      failure: dump.failure,
    });
  } finally {
    clearInterval(poll);
  }
  if (current >= 0) progress.tableDone(current);
  progress.finishing();
}

async function describePostgres(conn: DumpConnection): Promise<{ serverMajor: number; tables: Estimate[] }> {
  return withPostgres(conn, async (client) => {
    const version = await client.query<{ server_version_num: string }>("SHOW server_version_num");
    const { rows } = await client.query<{ schema: string; name: string; rows: number; bytes: string }>(
      `SELECT n.nspname AS schema, c.relname AS name, c.reltuples::float8 AS rows, pg_catalog.pg_table_size(c.oid)::text AS bytes
         FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace
        WHERE c.relkind = 'r' AND n.nspname <> 'information_schema' AND n.nspname NOT LIKE 'pg\\_%'`,
    );
    const num = Number(version.rows[0].server_version_num);
    return {
      // 90624 is 9.6, 150014 is 15.
      serverMajor: num >= 100000 ? Math.floor(num / 10000) * 100 : Math.floor(num / 100),
      tables: rows.map((r) => ({
        key: `${r.schema}.${r.name}`,
        name: r.schema === "public" ? r.name : `${r.schema}.${r.name}`,
        bytes: Number(r.bytes),
        rows: r.rows >= 0 ? r.rows : null,
      })),
    };
  });
}

async function describeMysql(conn: DumpConnection): Promise<{ version: string; tables: Estimate[] }> {
  return withMysql(conn, async (connection) => {
    const [[{ version }]] = await connection.query<mysql.RowDataPacket[]>("SELECT VERSION() AS version");
    const [rows] = await connection.query<mysql.RowDataPacket[]>(
      `SELECT TABLE_NAME AS name, TABLE_ROWS AS \`rows\`, DATA_LENGTH AS bytes FROM information_schema.TABLES
        WHERE TABLE_SCHEMA = ? AND TABLE_TYPE IN ('BASE TABLE', 'SYSTEM VERSIONED')`,
      [conn.database],
    );
    return {
      version: String(version),
      tables: rows.map((r) => ({
        key: r.name,
        name: r.name,
        bytes: Number(r.bytes ?? 0),
        rows: r.rows === null ? null : Number(r.rows),
      })),
    };
  });
}

/** A major version as a number: 906 for 9.6, 1500 for 15. */
function postgresMajor(match: RegExpMatchArray | null): number | null {
  if (!match) return null;
  const first = Number(match[1]);
  return first >= 10 ? first * 100 : first * 100 + Number(match[2] ?? 0);
}

function versionNumber(match: RegExpMatchArray | null): number {
  return match ? Number(match[1]) * 1000 + Number(match[2]) : 0;
}
