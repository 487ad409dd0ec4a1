// Restores one backup into a new database (or, for SQLite, a new file) while streaming its
// progress to the client as newline-delimited JSON, like a backup. A restore that fails, or
// whose client goes away before the final "complete" line, leaves its target as it found it.
import type { ServerResponse } from "node:http";
import type { Engine } from "../engines/engine";
import { ProgressStream, whileClientWaits } from "./progressStream";

export interface RestoreRequest {
  engine: Engine;
  /** The backed-up database, whose folder holds `file`. */
  database: string;
  file: string;
  target: string;
  res: ServerResponse;
}

export function restoreBackup({ engine, database, file, target, res }: RestoreRequest): Promise<void> {
  return whileClientWaits(res, async (signal) => {
    // Failures up to the first line (a target that is taken, no client program) are ordinary
    // JSON error replies.
    const restore = await engine.restore(database, file, target);
    signal.throwIfAborted();
    const stream = new ProgressStream(res);
    await stream.runToEnd(signal, "No se pudo restaurar el backup.", async () => {
      stream.start("Iniciando restauración…");
      const restored = await restore.run({ signal, progress: (done, message) => stream.work(done, message) });
      stream.complete("Restauración completada", { restored });
    });
  });
}
