import { chmodSync, mkdirSync, statSync } from "node:fs";
import { homedir } from "node:os";
import { isAbsolute, join } from "node:path";
import { unavailable } from "./errors";

export const APP_ID = "com.tolvanex.db";

/** Where the service's private folder (app state, backups, known SSH hosts) is. */
export function dataDirPath(env: NodeJS.ProcessEnv = process.env): string {
  // The XDG rules ignore a relative folder.
  const xdg = env.XDG_DATA_HOME;
  const base = xdg && isAbsolute(xdg) ? xdg : join(env.HOME || homedir(), ".local", "share");
  return join(base, APP_ID);
}

/** Makes the private folder when it is missing, readable by the user alone. A folder that
 *  cannot be made fails with a text that says where and why; the service runs on without it. */
export function ensureDataDir(dir: string): void {
  try {
    mkdirSync(dir, { recursive: true, mode: 0o700 });
    // The window's web view may have made it first, readable by all, for its own storage below
    // it (the profiles and the query history): the mode closes that too. Changed only when it
    // differs, so that a folder on a read-only disk can still be read.
    if ((statSync(dir).mode & 0o777) !== 0o700) chmodSync(dir, 0o700);
  } catch (error) {
    throw unavailable(
      `No se puede usar la carpeta de datos de Tolvanex_DB (${dir}): ${diskProblem(error)}. ` +
        "Revisa que sea una carpeta en la que puedas escribir.",
    );
  }
}

/** The private folder, made when missing. */
export function dataDir(env: NodeJS.ProcessEnv = process.env): string {
  const dir = dataDirPath(env);
  ensureDataDir(dir);
  return dir;
}

/** What a failed file operation means for the user, in a few words. */
export function diskProblem(error: unknown): string {
  switch ((error as NodeJS.ErrnoException).code) {
    case "EACCES":
    case "EPERM":
      return "falta permiso de escritura";
    case "EROFS":
      return "el disco es de solo lectura";
    case "ENOSPC":
    case "EDQUOT":
      return "no queda espacio en el disco";
    case "ENOTDIR":
    case "EEXIST":
      return "en su lugar, o en el de una carpeta superior, hay un archivo";
    case "EISDIR":
      return "en su lugar hay una carpeta";
    default:
      return error instanceof Error ? error.message : String(error);
  }
}

/** Expands a leading "~" (alone or followed by a slash) to the user's home folder. */
export function expandHome(path: string, env: NodeJS.ProcessEnv = process.env): string {
  if (path === "~") return env.HOME || homedir();
  if (path.startsWith("~/")) return join(env.HOME || homedir(), path.slice(2));
  return path;
}
