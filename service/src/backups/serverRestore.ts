// Restores of SQL backups into a new (or empty) database of the same server, run by the
// server's own client program (psql, mariadb/mysql), which reads the file as it was written.
// PostgreSQL restores in a single transaction; MySQL and MariaDB, whose DDL is not
// transactional, have whatever a failed restore created removed again.
import { createReadStream, promises as fs } from "node:fs";
import type mysql from "mysql2/promise";
import type pg from "pg";
import type { BackupRestore, BackupWork } from "../engines/engine";
import { backticked, doubleQuoted } from "../engines/identifiers";
import { conflict, invalid, unavailable, type DomainError } from "../errors";
import { connectionString, findProgram, mysqlProgramMessage, runClient, serverMessage } from "./clientPrograms";
import { requireCompleteDump } from "./dumpEnd";
import { formatMegabytes } from "./dumpProgress";
import { BACKUP_APPLICATION_NAME, withMysql, withPostgres, type DumpConnection } from "./sqlDump";

/** `conn` names the backed-up database, which is only read (its settings, for the new one). */
export async function preparePostgresRestore(
  conn: DumpConnection,
  file: string,
  target: string,
): Promise<BackupRestore> {
  checkTargetName(conn.database, target, 63);
  await requireCompleteDump(file);
  const psql = await requireProgram(["psql"], "psql");
  const exists = await withPostgres(conn, async (client) => {
    const { rows } = await client.query("SELECT 1 FROM pg_catalog.pg_database WHERE datname = $1", [target]);
    return rows.length > 0;
  });
  if (exists) {
    const objects = await withPostgres({ ...conn, database: target }, async (client) => {
      const { rows } = await client.query<{ n: number }>(
        `SELECT (SELECT count(*) FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace
                  WHERE n.nspname <> 'information_schema' AND n.nspname NOT LIKE 'pg\\_%')
              + (SELECT count(*) FROM pg_catalog.pg_proc p JOIN pg_catalog.pg_namespace n ON n.oid = p.pronamespace
                  WHERE n.nspname <> 'information_schema' AND n.nspname NOT LIKE 'pg\\_%')
              + (SELECT count(*) FROM pg_catalog.pg_namespace n
                  WHERE n.nspname NOT IN ('public', 'information_schema') AND n.nspname NOT LIKE 'pg\\_%') AS n`,
      );
      return Number(rows[0].n);
    });
    if (objects > 0) throw notEmpty(target);
  }
  return {
    run: async (work) => {
      if (!exists) await withPostgres(conn, (client) => createPostgresDatabase(client, conn.database, target));
      try {
        await feedClient(work, file, {
          program: psql,
          args: [
            "-X",
            "-q",
            "-1",
            "-v",
            "ON_ERROR_STOP=1",
            "--no-password",
            "-d",
            connectionString({ ...conn, database: target }, BACKUP_APPLICATION_NAME),
            "-f",
            "-",
          ],
          env: { PGPASSWORD: conn.password },
          failure: (lines) => serverMessage(lines, "psql"),
        });
      } catch (error) {
        // The single transaction left an existing database as it was; a new one goes again.
        if (!exists) await withPostgres(conn, (client) => dropPostgresDatabase(client, target)).catch(logUndoFailure);
        throw error;
      }
      return { database: target };
    },
  };
}

export async function prepareMysqlRestore(conn: DumpConnection, file: string, target: string): Promise<BackupRestore> {
  checkTargetName(conn.database, target, 64);
  await requireCompleteDump(file);
  const client = await requireProgram(["mariadb", "mysql"], "mariadb");
  const exists = await withMysql(conn, async (connection) => {
    const [rows] = await connection.query<mysql.RowDataPacket[]>(
      "SELECT 1 FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = ?",
      [target],
    );
    if (rows.length === 0) return false;
    if ((await mysqlObjects(connection, target)).length > 0) throw notEmpty(target);
    return true;
  });
  return {
    run: async (work) => {
      if (!exists) {
        await withMysql(conn, async (connection) => {
          const [[source]] = await connection.query<mysql.RowDataPacket[]>(
            "SELECT DEFAULT_CHARACTER_SET_NAME AS charset, DEFAULT_COLLATION_NAME AS collation FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = ?",
            [conn.database],
          );
          await connection.query(
            `CREATE DATABASE ${backticked(target)} CHARACTER SET ${source.charset} COLLATE ${source.collation}`,
          );
        });
      }
      try {
        await feedClient(work, file, {
          program: client,
          args: [
            `--host=${conn.host}`,
            `--port=${conn.port}`,
            `--user=${conn.user}`,
            "--protocol=TCP",
            "--default-character-set=utf8mb4",
            `--database=${target}`,
          ],
          env: { MYSQL_PWD: conn.password },
          failure: mysqlProgramMessage,
        });
      } catch (error) {
        const undo = async (connection: mysql.Connection) => {
          if (exists) await emptyMysqlDatabase(connection, target);
          else await connection.query(`DROP DATABASE IF EXISTS ${backticked(target)}`);
        };
        await withMysql(conn, undo).catch(logUndoFailure);
        throw error;
      }
      return { database: target };
    },
  };
}

function checkTargetName(source: string, target: string, maxLength: number): void {
  if (target === "" || target.includes("\0")) throw invalid("Indica un nombre válido para la base de destino.");
  if (Array.from(target).length > maxLength)
    throw invalid(`El nombre de la base de destino admite como máximo ${maxLength} caracteres.`);
  if (target === source) throw conflict("La base de destino debe ser distinta de la base respaldada.");
}

function notEmpty(target: string): DomainError {
  return conflict(`La base de datos "${target}" ya existe y no está vacía. Elige otro nombre.`);
}

async function requireProgram(names: string[], shown: string): Promise<string> {
  for (const name of names) {
    const program = await findProgram(name);
    if (program) return program;
  }
  throw unavailable(`Para restaurar se necesita el programa ${shown}, que no está instalado.`);
}

interface ClientProgram {
  program: string;
  args: string[];
  env: Record<string, string>;
  failure: (lines: string[]) => string;
}

/** Runs the client program with the backup file as its input, reporting how much was read. */
async function feedClient(work: BackupWork, file: string, client: ClientProgram): Promise<void> {
  const { size } = await fs.stat(file);
  const input = createReadStream(file);
  let read = 0;
  const total = formatMegabytes(size);
  input.on("data", (chunk) => {
    read += chunk.length;
    work.progress(read / Math.max(size, 1), `Restaurando el backup… (${formatMegabytes(read)} de ${total})`);
  });
  await runClient({ ...client, signal: work.signal, input });
}

async function createPostgresDatabase(client: pg.Client, source: string, target: string): Promise<void> {
  const { rows } = await client.query<{ encoding: string; collate: string; ctype: string }>(
    "SELECT pg_catalog.pg_encoding_to_char(encoding) AS encoding, datcollate AS collate, datctype AS ctype FROM pg_catalog.pg_database WHERE datname = $1",
    [source],
  );
  const { encoding, collate, ctype } = rows[0];
  // template0, so that nothing added to template1 meets the backup's own objects.
  await client.query(
    `CREATE DATABASE ${doubleQuoted(target)} TEMPLATE template0 ENCODING ${literal(encoding)} LC_COLLATE ${literal(collate)} LC_CTYPE ${literal(ctype)}`,
  );
}

/** Drops a database that a stopped psql may still be leaving; FORCE (13 and later) ends its
 *  last connection rather than failing on it. */
async function dropPostgresDatabase(client: pg.Client, target: string): Promise<void> {
  const { rows } = await client.query<{ n: string }>("SHOW server_version_num");
  const force = Number(rows[0].n) >= 130000 ? " WITH (FORCE)" : "";
  await client.query(`DROP DATABASE IF EXISTS ${doubleQuoted(target)}${force}`);
}

/** Everything a restore may have created in a MySQL database, as DROP statements. */
async function mysqlObjects(connection: mysql.Connection, database: string): Promise<string[]> {
  const [rows] = await connection.query<mysql.RowDataPacket[]>(
    `SELECT CASE TABLE_TYPE WHEN 'VIEW' THEN 'VIEW' WHEN 'SEQUENCE' THEN 'SEQUENCE' ELSE 'TABLE' END AS kind, TABLE_NAME AS name
       FROM information_schema.TABLES WHERE TABLE_SCHEMA = ?
     UNION ALL SELECT ROUTINE_TYPE, ROUTINE_NAME FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA = ?
     UNION ALL SELECT 'EVENT', EVENT_NAME FROM information_schema.EVENTS WHERE EVENT_SCHEMA = ?`,
    [database, database, database],
  );
  return rows.map((r) => `DROP ${r.kind} IF EXISTS ${backticked(database)}.${backticked(r.name)}`);
}

/** Takes a database that was empty before a failed restore back to empty. */
async function emptyMysqlDatabase(connection: mysql.Connection, database: string): Promise<void> {
  await connection.query("SET SESSION foreign_key_checks = 0");
  for (const statement of await mysqlObjects(connection, database)) await connection.query(statement);
}

function literal(text: string): string {
  return `'${text.replace(/'/g, "''")}'`;
}

function logUndoFailure(error: unknown): void {
  console.error(`a failed restore could not be undone: ${(error as Error).message}`);
}
