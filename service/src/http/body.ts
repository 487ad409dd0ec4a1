import type { IncomingMessage } from "node:http";
import { HttpError } from "./errors";

export const MiB = 1024 * 1024;
export const DEFAULT_BODY_LIMIT = 32 * MiB;

/** Reads the whole body, refusing it as soon as it passes `limit` bytes. */
export async function readBody(req: IncomingMessage, limit: number): Promise<Buffer> {
  const declared = Number(req.headers["content-length"]);
  if (Number.isFinite(declared) && declared > limit) throw tooLarge();
  const chunks: Buffer[] = [];
  let size = 0;
  for await (const chunk of req as AsyncIterable<Buffer>) {
    size += chunk.length;
    if (size > limit) throw tooLarge();
    chunks.push(chunk);
  }
  return Buffer.concat(chunks);
}

export function parseJsonBody(raw: Buffer): unknown {
  try {
    return JSON.parse(raw.toString("utf8"));
  } catch {
    throw new HttpError(400, "El cuerpo de la solicitud no es un JSON válido.");
  }
}

function tooLarge(): HttpError {
  return new HttpError(413, "La solicitud es demasiado grande.");
}
