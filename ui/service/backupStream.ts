// Backup creation and restore: the reply is a stream of JSON lines reporting progress,
// read as it arrives so that the dialog moves while the service works.

import type {
  BackupDone,
  BackupFile,
  ProgressLine,
  RestoreDone,
  RestoredDatabase,
  RestoreRequest,
} from "../../contract/wire";
import { backupsPath } from "./api";
import { MalformedReplyError, ReplyError, ServiceError, TransportError, isAbortError } from "./errors";
import { describeError, errorText, isRecord, readJson, segment, send, type JsonObject, type Unchecked } from "./http";

export const BACKUP_FAILED = "No se pudo crear el backup.";
export const NO_PROGRESS_BODY = "El servidor no devolvió información de avance.";
export const NO_BACKUP_FILE = "El backup terminó sin generar un archivo.";
export const RESTORE_FAILED = "No se pudo restaurar el backup.";
export const NO_RESTORED_DATABASE = "La restauración terminó sin confirmar la base restaurada.";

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

/** The texts of one kind of streamed operation, and the member of its "complete" line. */
interface StreamTexts<Done> {
  failed: string;
  working: string;
  completed: string;
  noResult: string;
  result: keyof Done & string;
}

const BACKUP_TEXTS: StreamTexts<BackupDone> = {
  failed: BACKUP_FAILED,
  working: "Generando backup…",
  completed: "Backup completado",
  noResult: NO_BACKUP_FILE,
  result: "backup",
};

const RESTORE_TEXTS: StreamTexts<RestoreDone> = {
  failed: RESTORE_FAILED,
  working: "Restaurando…",
  completed: "Restauración completada",
  noResult: NO_RESTORED_DATABASE,
  result: "restored",
};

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
  return readOperationStream(response, signal, onProgress, BACKUP_TEXTS);
}

/** Restores `backup` into `target`, failing like createBackupStream; resolves with where the
 *  backup now is. */
export async function restoreBackupStream(
  id: string,
  database: string,
  backup: string,
  target: string,
  signal: AbortSignal,
  onProgress: BackupProgress,
): Promise<RestoredDatabase> {
  const response = await send("POST", `${backupsPath(id, database)}/${segment(backup)}/restore`, {
    signal,
    body: { target } satisfies RestoreRequest,
  });
  return readOperationStream(response, signal, onProgress, RESTORE_TEXTS);
}

/** Reads the stream to its end and gives the member of its last "complete" line that
 *  `texts.result` names: an object, whose own members are taken as they came. */
async function readOperationStream<Done>(
  response: Response,
  signal: AbortSignal,
  onProgress: BackupProgress,
  texts: StreamTexts<Done>,
): Promise<Done[keyof Done]> {
  if (!response.ok) {
    const body = await readJson(response);
    throw new ReplyError(response.status, errorText(body) ?? texts.failed);
  }
  if (!response.body) throw new ServiceError(NO_PROGRESS_BODY);

  const reader = response.body.getReader();
  const decoder = new TextDecoder("utf-8");
  let buffer = "";
  let result: JsonObject | null = null;

  const handleLine = (line: string): void => {
    if (line.trim() === "") return;
    let parsed: unknown;
    try {
      parsed = JSON.parse(line);
    } catch (error) {
      throw new MalformedReplyError(describeError(error));
    }
    if (!isRecord(parsed)) return;
    const event: Unchecked<ProgressLine<Done>> = parsed;
    const { type, progress, message, error } = event;
    if (type === "progress") {
      onProgress(progressValue(progress), text(message) ?? texts.working);
    } else if (type === "error") {
      throw new ServiceError(text(error) || texts.failed);
    } else if (type === "complete") {
      const member = parsed[texts.result];
      if (isRecord(member)) result = member;
      onProgress(100, text(message) ?? texts.completed);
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

  if (!result) throw new ServiceError(texts.noResult);
  return result as Done[keyof Done];
}
