// Creates one backup while streaming its progress to the client as newline-delimited JSON.
// The file becomes visible only when whole; a failure, or a client that goes away before the
// final "complete" line, leaves no file behind.
import { promises as fs } from "node:fs";
import type { ServerResponse } from "node:http";
import path from "node:path";
import type { BackupSink, Engine } from "../engines/engine";
import { HttpError } from "../http/errors";
import { backupBaseName, type BackupFile } from "./backupFolder";
import { BackupWriter } from "./backupWriter";
import { ProgressStream } from "./progressStream";

const SQLITE_HEADER = Buffer.from("SQLite format 3\0", "latin1");

export interface BackupRequest {
  engine: Engine;
  database: string;
  folder: string;
  res: ServerResponse;
}

export async function createBackup(request: BackupRequest): Promise<void> {
  // The reply closes early when the client aborts or disconnects, at any point until the end.
  const cancel = new AbortController();
  let ended = false;
  const onGone = () => {
    if (!ended) cancel.abort(new Error("El cliente canceló el backup."));
  };
  request.res.on("close", onGone);
  try {
    await runBackup(request, cancel.signal);
  } finally {
    ended = true;
    request.res.off("close", onGone);
  }
}

async function runBackup({ engine, database, folder, res }: BackupRequest, signal: AbortSignal): Promise<void> {
  // Failures up to the first line are ordinary JSON error replies.
  if (!(await engine.databases()).includes(database)) {
    throw new HttpError(404, `La base de datos "${database}" no existe en esta conexión.`);
  }
  signal.throwIfAborted();
  const writer = await BackupWriter.create(folder, backupBaseName(database, new Date())).catch((error: Error) => {
    throw new HttpError(500, error.message);
  });

  const stream = new ProgressStream(res);
  const sink: BackupSink = {
    filePath: writer.tempPath,
    write: (chunk) => {
      signal.throwIfAborted();
      return writer.write(chunk);
    },
    progress: (percent, message) => stream.progress(percent, message),
    signal,
  };

  let published: string | null = null;
  try {
    signal.throwIfAborted();
    stream.progress(0, "Iniciando backup…");
    await engine.backup(database, sink);
    signal.throwIfAborted();
    stream.progress(99, "Guardando el archivo…");
    const extension = (await startsWith(writer.tempPath, SQLITE_HEADER)) ? ".sqlite" : ".sql";
    const file: BackupFile = await writer.finish(extension);
    published = path.join(folder, file.name);
    signal.throwIfAborted();
    stream.complete(file);
  } catch (error) {
    await writer.discard();
    if (published) await fs.rm(published, { force: true });
    if (!signal.aborted) {
      const message = failureMessage(error);
      console.error(`backup of a database failed: ${message}`);
      stream.fail(message);
    }
  } finally {
    stream.end();
  }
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

function failureMessage(error: unknown): string {
  return (error instanceof Error && error.message) || "No se pudo crear el backup.";
}
