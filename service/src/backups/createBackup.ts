// Creates one backup while streaming its progress to the client as newline-delimited JSON.
// The file becomes visible only when whole; a failure, or a client that goes away before the
// final "complete" line, leaves no file behind.
import { promises as fs } from "node:fs";
import type { ServerResponse } from "node:http";
import path from "node:path";
import type { BackupSource, BackupWork, Engine } from "../engines/engine";
import { notFound, unavailable } from "../errors";
import { backupBaseName, type BackupFile } from "./backupFolder";
import { BackupWriter } from "./backupWriter";
import { ProgressStream, whileClientWaits } from "./progressStream";

const EXTENSIONS: Record<BackupSource["format"], string> = { sql: ".sql", sqlite: ".sqlite" };

export interface BackupRequest {
  engine: Engine;
  database: string;
  folder: string;
  res: ServerResponse;
}

export function createBackup(request: BackupRequest): Promise<void> {
  return whileClientWaits(request.res, (signal) => runBackup(request, signal));
}

async function runBackup({ engine, database, folder, res }: BackupRequest, signal: AbortSignal): Promise<void> {
  // Failures up to the first line are ordinary JSON error replies.
  if (!(await engine.databases()).includes(database)) {
    throw notFound(`La base de datos "${database}" no existe en esta conexión.`);
  }
  const source = engine.backup(database);
  signal.throwIfAborted();
  const writer = await BackupWriter.create(folder, backupBaseName(database, new Date())).catch((error: Error) => {
    throw unavailable(error.message);
  });

  const stream = new ProgressStream(res);
  const work: BackupWork = { signal, progress: (done, message) => stream.work(done, message) };
  await stream.runToEnd(signal, "No se pudo crear el backup.", async () => {
    let published: string | null = null;
    try {
      stream.start("Iniciando backup…");
      if (source.format === "sql") {
        await source.dump({
          ...work,
          write: (chunk) => {
            signal.throwIfAborted();
            return writer.write(chunk);
          },
          descriptor: () => writer.descriptor(),
        });
      } else {
        await source.copy(await writer.handOver(), work);
      }
      signal.throwIfAborted();
      stream.finishing("Guardando el archivo…");
      const file: BackupFile = await writer.finish(EXTENSIONS[source.format]);
      published = path.join(folder, file.name);
      signal.throwIfAborted();
      stream.complete("Backup completado", { backup: file });
    } catch (error) {
      await writer.discard();
      if (published) await fs.rm(published, { force: true });
      throw error;
    }
  });
}
