// Creates one backup, telling its progress to a sink. The file becomes visible only when
// whole; a failure, or a client that goes away before it is told of the file, leaves no file
// behind.
import { promises as fs } from "node:fs";
import path from "node:path";
import type { BackupSource, Engine } from "../engines/engine";
import { notFound } from "../errors";
import { backupBaseName, type BackupFile } from "./backupFolder";
import { BackupWriter } from "./backupWriter";
import type { ProgressSink } from "./progressSink";

const EXTENSIONS: Record<BackupSource["format"], string> = { sql: ".sql", sqlite: ".sqlite" };

export interface BackupRequest {
  engine: Engine;
  database: string;
  folder: string;
}

export async function createBackup(
  { engine, database, folder }: BackupRequest,
  sink: ProgressSink,
): Promise<BackupFile> {
  const { signal } = sink;
  // Failures up to the sink's start are ordinary refusals.
  if (!(await engine.databases()).includes(database)) {
    throw notFound(`La base de datos "${database}" no existe en esta conexión.`);
  }
  const source = engine.backup(database);
  signal.throwIfAborted();
  const writer = await BackupWriter.create(folder, backupBaseName(database, new Date()));

  let published: string | null = null;
  try {
    sink.start("Iniciando backup…");
    if (source.format === "sql") {
      await source.dump({
        signal,
        progress: (done, message) => sink.progress(done, message),
        write: (chunk) => {
          signal.throwIfAborted();
          return writer.write(chunk);
        },
        descriptor: () => writer.descriptor(),
      });
    } else {
      await source.copy(await writer.handOver(), sink);
    }
    signal.throwIfAborted();
    sink.finishing("Guardando el archivo…");
    const file = await writer.finish(EXTENSIONS[source.format]);
    published = path.join(folder, file.name);
    signal.throwIfAborted();
    return file;
  } catch (error) {
    await writer.discard();
    if (published) await fs.rm(published, { force: true });
    throw error;
  }
}
