// Backup of a SQLite database file, through a read-only connection of its own. A database with
// a rollback journal is copied as a file while a read transaction holds off every commit; a
// WAL database keeps recent commits in its -wal file, so it is copied page by page with
// SQLite's online backup, which starts over if the database is written meanwhile.
import { promises as fs } from "node:fs";
import Database from "better-sqlite3";
import type { BackupWork } from "../engines/engine";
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
      work.progress(done / Math.max(totalPages, 1), `Copiando la base de datos… (${formatCount(done)} de ${formatCount(totalPages)} páginas)`);
      return PAGES_PER_STEP;
    },
  });
}
