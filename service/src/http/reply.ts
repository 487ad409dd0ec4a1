import type { ServerResponse } from "node:http";
import type { ErrorReply } from "../../../contract/wire";

/** Headers every reply carries. The resource policy keeps other sites from embedding a reply
 *  (an image or script tag); navigations, downloads included, are not subject to it. */
export function setCommonHeaders(res: ServerResponse): void {
  res.setHeader("X-Content-Type-Options", "nosniff");
  res.setHeader("Cross-Origin-Resource-Policy", "same-origin");
}

export function sendJson(res: ServerResponse, status: number, body: object): void {
  const parts = jsonParts(body);
  res.writeHead(status, {
    "Content-Type": "application/json; charset=utf-8",
    "Content-Length": parts.reduce((bytes, part) => bytes + Buffer.byteLength(part), 0),
    "Cache-Control": "no-store",
  });
  res.cork();
  for (const part of parts) res.write(part);
  res.end();
}

/** Rows per slice of a long array in a reply. */
const SLICE_ROWS = 100;

/** The JSON text of `body` in parts, the members' long arrays (a page of rows) a slice at a time:
 *  the runtime makes a text over 128 KB in a slower memory space, which cost a 1000-row page as
 *  much again as its serialising, while the slices' texts stay small. */
function jsonParts(body: object): string[] {
  const entries = Object.entries(body);
  if (!entries.some(([, value]) => Array.isArray(value) && value.length > SLICE_ROWS)) return [JSON.stringify(body)];
  const parts: string[] = [];
  for (const [name, value] of entries) {
    const separator = parts.length === 0 ? "{" : ",";
    if (Array.isArray(value) && value.length > SLICE_ROWS) {
      parts.push(`${separator}${JSON.stringify(name)}:[`);
      for (let start = 0; start < value.length; start += SLICE_ROWS) {
        const slice = JSON.stringify(value.slice(start, start + SLICE_ROWS));
        parts.push((start === 0 ? "" : ",") + slice.slice(1, -1));
      }
      parts.push("]");
    } else {
      const text = JSON.stringify(value);
      if (text !== undefined) parts.push(`${separator}${JSON.stringify(name)}:${text}`);
    }
  }
  parts.push("}");
  return parts;
}

export function sendError(res: ServerResponse, status: number, message: string): void {
  sendJson(res, status, { error: message } satisfies ErrorReply);
}

/** Resolves once `res` takes more data, or at once when `gone` has aborted (nobody reads). */
export function whenDrained(res: ServerResponse, gone: AbortSignal): Promise<void> {
  if (gone.aborted) return Promise.resolve();
  return new Promise((resolve) => {
    const done = () => {
      res.off("drain", done);
      gone.removeEventListener("abort", done);
      resolve();
    };
    res.on("drain", done);
    gone.addEventListener("abort", done);
  });
}

/** An AbortSignal that aborts when the client goes away before the reply is whole. */
export function clientGone(res: ServerResponse): AbortSignal {
  const gone = new AbortController();
  res.on("close", () => {
    if (!res.writableFinished) gone.abort();
  });
  return gone.signal;
}

/** A download named `name`: a plain ASCII form for old clients and the exact UTF-8 one. */
export function attachment(name: string): string {
  const ascii = name.replace(/[^\x20-\x7e]|["\\]/g, "_");
  const encoded = encodeURIComponent(name).replace(/['()*]/g, (c) => `%${c.charCodeAt(0).toString(16).toUpperCase()}`);
  return `attachment; filename="${ascii}"; filename*=UTF-8''${encoded}`;
}
