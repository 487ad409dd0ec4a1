import { chmodSync, mkdirSync } from "node:fs";
import { homedir } from "node:os";
import { isAbsolute, join } from "node:path";

export const APP_ID = "com.tolvanex.db";

/** The service's private folder (app state, backups, known SSH hosts), created on first use
 *  and readable by the user alone. */
export function dataDir(env: NodeJS.ProcessEnv = process.env): string {
  // The XDG rules ignore a relative folder.
  const xdg = env.XDG_DATA_HOME;
  const base = xdg && isAbsolute(xdg) ? xdg : join(env.HOME || homedir(), ".local", "share");
  const dir = join(base, APP_ID);
  mkdirSync(dir, { recursive: true, mode: 0o700 });
  // The window's web view may have made it first, readable by all, for its own storage below it
  // (the profiles and the query history): the mode closes that too.
  chmodSync(dir, 0o700);
  return dir;
}

/** Expands a leading "~" (alone or followed by a slash) to the user's home folder. */
export function expandHome(path: string, env: NodeJS.ProcessEnv = process.env): string {
  if (path === "~") return env.HOME || homedir();
  if (path.startsWith("~/")) return join(env.HOME || homedir(), path.slice(2));
  return path;
}
