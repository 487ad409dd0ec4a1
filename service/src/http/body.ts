import type { IncomingMessage } from "node:http";
import { HttpError } from "./errors";

export const MiB = 1024 * 1024;
export const DEFAULT_BODY_LIMIT = 32 * MiB;

/** Reads the whole body, refusing it as soon as it passes `limit` bytes. The rest of a
 *  refused body is read and dropped, so that the client still gets the reply. */
export function readBody(req: IncomingMessage, limit: number): Promise<Buffer> {
  const declared = Number(req.headers["content-length"]);
  if (Number.isFinite(declared) && declared > limit) return Promise.reject(tooLarge());
  return new Promise((resolve, reject) => {
    const chunks: Buffer[] = [];
    let size = 0;
    req.on("data", (chunk: Buffer) => {
      size += chunk.length;
      if (size > limit) {
        chunks.length = 0;
        reject(tooLarge());
      } else {
        chunks.push(chunk);
      }
    });
    req.on("end", () => resolve(Buffer.concat(chunks)));
    req.on("error", reject);
    req.on("close", () => reject(new HttpError(400, "La solicitud se interrumpió antes de terminar.")));
  });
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
