// Backup creation: the reply is a stream of JSON lines reporting progress, read
// as it arrives so that the dialog moves while the service works.

import type { BackupFile } from "../workspace/records";
import { backupsPath } from "./api";
import { MalformedReplyError, ReplyError, ServiceError, TransportError, isAbortError } from "./errors";
import { describeError, errorText, isRecord, readJson, send } from "./http";

export const BACKUP_FAILED = "No se pudo crear el backup.";
export const NO_PROGRESS_BODY = "El servidor no devolvió información de avance.";
export const NO_BACKUP_FILE = "El backup terminó sin generar un archivo.";

export type BackupProgress = (progress: number, message: string) => void;

/** `progress` as a number; numeric text counts, anything else is 0. */
function progressValue(value: unknown): number {
  if (typeof value === "number") return Number.isFinite(value) ? value : 0;
  if (typeof value === "string" && value.trim() !== "") {
    const parsed = Number(value);
    return Number.isFinite(parsed) ? parsed : 0;
  }
  return 0;
}

const text = (value: unknown): string | undefined => (typeof value === "string" ? value : undefined);

function abortError(): Error {
  return new DOMException("Backup detenido", "AbortError");
}

/**
 * Creates a backup and resolves with the file written. Throws ReplyError or
 * ServiceError with the text to show, TransportError when the service cannot be
 * reached or the stream breaks off, and an AbortError when `signal` stops it.
 */
export async function createBackupStream(
  id: string,
  database: string,
  signal: AbortSignal,
  onProgress: BackupProgress,
): Promise<BackupFile> {
  const response = await send("POST", backupsPath(id, database), { signal });
  if (!response.ok) {
    const body = await readJson(response);
    throw new ReplyError(response.status, errorText(body) ?? BACKUP_FAILED);
  }
  if (!response.body) throw new ServiceError(NO_PROGRESS_BODY);

  const reader = response.body.getReader();
  const decoder = new TextDecoder("utf-8");
  let buffer = "";
  let backup: BackupFile | null = null;

  const handleLine = (line: string): void => {
    if (line.trim() === "") return;
    let event: unknown;
    try {
      event = JSON.parse(line);
    } catch (error) {
      throw new MalformedReplyError(describeError(error));
    }
    if (!isRecord(event)) return;
    const { type, progress, message, error, backup: file } = event;
    if (type === "progress") {
      onProgress(progressValue(progress), text(message) ?? "Generando backup…");
    } else if (type === "error") {
      throw new ServiceError(text(error) || BACKUP_FAILED);
    } else if (type === "complete") {
      if (isRecord(file)) backup = file as unknown as BackupFile;
      onProgress(100, text(message) ?? "Backup completado");
    }
  };

  try {
    for (;;) {
      let chunk: ReadableStreamReadResult<Uint8Array>;
      try {
        chunk = await reader.read();
      } catch (error) {
        if (isAbortError(error)) throw error;
        throw new TransportError(describeError(error));
      }
      if (signal.aborted) throw abortError();
      buffer += chunk.done ? decoder.decode() : decoder.decode(chunk.value, { stream: true });
      const lines = buffer.split("\n");
      // The piece after the last line feed is unfinished; at the end it is dropped.
      buffer = lines.pop() ?? "";
      for (const line of lines) handleLine(line);
      if (chunk.done) break;
    }
  } catch (error) {
    reader.cancel().catch(() => undefined);
    throw error;
  }

  if (!backup) throw new ServiceError(NO_BACKUP_FILE);
  return backup;
}
