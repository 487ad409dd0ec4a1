import type { ServerResponse } from "node:http";

/** Headers every reply carries; a download drops the resource policy so that the window
 *  can save the file it navigated to. */
export function setCommonHeaders(res: ServerResponse, download = false): void {
  res.setHeader("X-Content-Type-Options", "nosniff");
  if (!download) res.setHeader("Cross-Origin-Resource-Policy", "same-origin");
}

export function sendJson(res: ServerResponse, status: number, body: object): void {
  const text = JSON.stringify(body);
  res.writeHead(status, {
    "Content-Type": "application/json; charset=utf-8",
    "Content-Length": Buffer.byteLength(text),
    "Cache-Control": "no-store",
  });
  res.end(text);
}

export function sendError(res: ServerResponse, status: number, message: string): void {
  sendJson(res, status, { error: message });
}
