// Restores one backup into a new database (or, for SQLite, a new file), telling its progress
// to a sink like a backup. A restore that fails, or whose client goes away before it is done,
// leaves its target as it found it.
import type { Engine, RestoredDatabase } from "../engines/engine";
import type { ProgressSink } from "./progressSink";

export interface RestoreRequest {
  engine: Engine;
  /** The backed-up database, whose folder holds `file`. */
  database: string;
  file: string;
  target: string;
}

export async function restoreBackup(
  { engine, database, file, target }: RestoreRequest,
  sink: ProgressSink,
): Promise<RestoredDatabase> {
  // Failures up to the sink's start (a target that is taken, no client program) are ordinary
  // refusals.
  const restore = await engine.restore(database, file, target);
  sink.signal.throwIfAborted();
  sink.start("Iniciando restauración…");
  return restore.run(sink);
}
