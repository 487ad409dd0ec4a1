import { createReadStream } from "node:fs";
import { readFile, realpath, stat } from "node:fs/promises";
import type { IncomingMessage, ServerResponse } from "node:http";
import { extname, join, resolve, sep } from "node:path";
import policy from "../../../contract/contentSecurityPolicy.json";
import { HttpError } from "./errors";

/** The policy the desktop host puts on the embedded document (both read the shared file), so
 *  that the UI behaves alike in the window and in a browser. */
function contentSecurityPolicy(port: number): string {
  const origin = `http://127.0.0.1:${port}`;
  return policy.directives.map((words) => words.join(" ").replaceAll("{serviceOrigin}", origin)).join("; ");
}

/** The page words a few texts for the desktop it runs on; a browser page learns it here, the
 *  window's page from the host's address. */
const PLATFORM_META = `<meta name="tolvanex-platform" content="${process.platform === "darwin" ? "macos" : "linux"}">`;

/** The page with the platform named first in its head; a page without a head stays as it is. */
function withPlatform(html: string): string {
  return html.replace(/<head(\s[^>]*)?>/i, (head) => head + PLATFORM_META);
}

const TYPES: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".mjs": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".json": "application/json; charset=utf-8",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".ico": "image/x-icon",
  ".jpg": "image/jpeg",
  ".webp": "image/webp",
  ".woff": "font/woff",
  ".woff2": "font/woff2",
  ".ttf": "font/ttf",
  ".map": "application/json; charset=utf-8",
  ".txt": "text/plain; charset=utf-8",
  ".wasm": "application/wasm",
};

/** Serves a file of the UI build; paths that name no file get index.html (the single-page
 *  app routes itself), and nothing outside the build folder is ever read. */
export async function serveStatic(
  req: IncomingMessage,
  res: ServerResponse,
  distPath: string | null,
  pathname: string,
  port: number,
): Promise<void> {
  if (!distPath) throw new HttpError(404, "La interfaz no está disponible en este servicio.");
  const root = await realpath(distPath).catch(() => {
    throw new HttpError(404, "La interfaz no está disponible en este servicio.");
  });
  let relative: string;
  try {
    relative = decodeURIComponent(pathname);
  } catch {
    throw new HttpError(400, "La ruta contiene una codificación no válida.");
  }
  if (relative.includes("\0")) throw new HttpError(400, "La ruta contiene una codificación no válida.");
  const file = (await existingFileInside(root, resolve(root, `.${relative}`))) ?? join(root, "index.html");
  const info = await stat(file).catch(() => null);
  if (!info?.isFile()) throw new HttpError(404, "La interfaz no está disponible en este servicio.");

  const type = TYPES[extname(file).toLowerCase()] ?? "application/octet-stream";
  const html = type.startsWith("text/html");
  // A page is small and gets the platform added; every other file is streamed as it is.
  const page = html ? Buffer.from(withPlatform(await readFile(file, "utf8"))) : null;
  const headers: Record<string, string | number> = {
    "Content-Type": type,
    "Content-Length": page?.length ?? info.size,
    "Cache-Control": "no-cache",
  };
  if (html) {
    headers["Content-Security-Policy"] = contentSecurityPolicy(port);
    // A page of the browser's own origin would otherwise reach the guard as same-site and could
    // frame the UI under its own content, to lead the user's clicks.
    headers["X-Frame-Options"] = "DENY";
  }
  res.writeHead(200, headers);
  if (req.method === "HEAD") res.end();
  else if (page) res.end(page);
  else
    createReadStream(file)
      .on("error", () => res.destroy())
      .pipe(res);
}

/** The file's real path when it is a regular file inside `root` (links followed), else null. */
async function existingFileInside(root: string, candidate: string): Promise<string | null> {
  const real = await realpath(candidate).catch(() => null);
  if (real === null || !real.startsWith(root + sep)) return null;
  const info = await stat(real).catch(() => null);
  return info?.isFile() ? real : null;
}
