// Backup of a SQLite database file, through a read-only connection of its own. A database with
// a rollback journal is copied as a file while a read transaction holds off every commit; a
// WAL database keeps recent commits in its -wal file, so it is copied page by page with
// SQLite's online backup, which starts over if the database is written meanwhile. A restore
// copies a backup to a new file beside the original.
import { randomBytes } from "node:crypto";
import { promises as fs } from "node:fs";
import path from "node:path";
import Database from "better-sqlite3";
import { syncFolder } from "../atomicFile";
import type { BackupRestore, BackupWork } from "../engines/engine";
import { conflict, invalid, type DomainError } from "../errors";
import { isPlainFileName, PARTIAL_SUFFIX } from "./backupFolder";
import { formatCount } from "./dumpProgress";

const PAGES_PER_STEP = 256;

/** Copies the database at `databasePath` into the file `target`. */
export async function copySqlite(databasePath: string, target: string, work: BackupWork): Promise<void> {
  work.signal.throwIfAborted();
  const db = new Database(databasePath, { readonly: true, fileMustExist: true });
  try {
    work.progress(0, "Copiando la base de datos…");
    if (db.pragma("journal_mode", { simple: true }) === "wal") await pageCopy(db, target, work);
    else await fileCopy(db, databasePath, target);
  } catch (error) {
    // The online backup writes its copy with a rollback journal of its own.
    await fs.rm(`${target}-journal`, { force: true });
    throw error;
  } finally {
    db.close();
  }
}

async function fileCopy(db: Database.Database, databasePath: string, target: string): Promise<void> {
  db.exec("BEGIN");
  try {
    db.prepare("SELECT count(*) FROM sqlite_schema").get(); // takes the shared lock
    await fs.copyFile(databasePath, target);
    // The copy takes the database file's mode, often readable by every user.
    await fs.chmod(target, 0o600);
  } finally {
    db.exec("COMMIT");
  }
}

async function pageCopy(db: Database.Database, target: string, work: BackupWork): Promise<void> {
  await db.backup(target, {
    progress({ totalPages, remainingPages }) {
      // Throwing here stops the copy and closes it.
      work.signal.throwIfAborted();
      const done = totalPages - remainingPages;
      work.progress(
        done / Math.max(totalPages, 1),
        `Copiando la base de datos… (${formatCount(done)} de ${formatCount(totalPages)} páginas)`,
      );
      return PAGES_PER_STEP;
    },
  });
}

const SQLITE_HEADER = Buffer.from("SQLite format 3\0", "latin1");

/** Prepares copying the backup `file` to a new file named `target` in the folder of the
 *  database at `databasePath`; an existing file of that name is never replaced. */
export async function prepareSqliteRestore(databasePath: string, file: string, target: string): Promise<BackupRestore> {
  if (!isPlainFileName(target)) throw invalid("Indica un nombre de archivo válido, sin carpetas.");
  const folder = path.dirname(databasePath);
  const destination = path.join(folder, target);
  if (
    await fs.lstat(destination).then(
      () => true,
      () => false,
    )
  )
    throw alreadyThere(target);
  if (!(await startsWith(file, SQLITE_HEADER))) throw invalid("El backup no es una base de datos SQLite.");
  return {
    run: async (work) => {
      work.progress(0, "Copiando el backup…");
      const temp = path.join(folder, `.${target}-${randomBytes(4).toString("hex")}${PARTIAL_SUFFIX}`);
      try {
        await fs.copyFile(file, temp, fs.constants.COPYFILE_EXCL);
        work.signal.throwIfAborted();
        const handle = await fs.open(temp, "r");
        await handle.sync().finally(() => handle.close());
        // A link, unlike a rename, fails when a file of that name appeared meanwhile.
        await fs.link(temp, destination).catch((error: NodeJS.ErrnoException) => {
          throw error.code === "EEXIST" ? alreadyThere(target) : error;
        });
      } finally {
        await fs.rm(temp, { force: true });
      }
      await syncFolder(folder);
      work.progress(1, "Copiando el backup…");
      return { database: "main", path: destination };
    },
  };
}

function alreadyThere(target: string): DomainError {
  return conflict(`Ya existe el archivo "${target}" junto a la base original. Elige otro nombre.`);
}

async function startsWith(file: string, header: Buffer): Promise<boolean> {
  const handle = await fs.open(file, "r");
  try {
    const buffer = Buffer.alloc(header.length);
    const { bytesRead } = await handle.read(buffer, 0, header.length, 0);
    return bytesRead === header.length && buffer.equals(header);
  } finally {
    await handle.close();
  }
}
