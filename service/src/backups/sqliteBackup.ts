// Backup of a SQLite database file with SQLite's online backup, through a read-only connection
// of its own. The copy is taken a few pages at a time between turns of the event loop, and
// SQLite starts it over if the database is written meanwhile, so the copy is consistent.
import Database from "better-sqlite3";
import type { BackupSink } from "../engines/engine";
import { formatCount } from "./dumpProgress";

const PAGES_PER_STEP = 256;

/** Copies the database at `databasePath` into `sink.filePath`. */
export async function backupSqlite(databasePath: string, sink: BackupSink): Promise<void> {
  sink.signal.throwIfAborted();
  const db = new Database(databasePath, { readonly: true, fileMustExist: true });
  try {
    sink.progress(1, "Copiando la base de datos…");
    await db.backup(sink.filePath, {
      progress({ totalPages, remainingPages }) {
        // Throwing here stops the copy and closes it.
        sink.signal.throwIfAborted();
        const done = totalPages - remainingPages;
        sink.progress(1 + (95 * done) / Math.max(totalPages, 1), `Copiando la base de datos… (${formatCount(done)} de ${formatCount(totalPages)} páginas)`);
        return PAGES_PER_STEP;
      },
    });
  } finally {
    db.close();
  }
}
