import { randomBytes } from "node:crypto";
import { readdirSync, rmSync } from "node:fs";
import { open, rename, rm } from "node:fs/promises";
import { basename, dirname, join } from "node:path";

/** What follows the file's name in the name of its temporary file. */
const TEMPORARY_TAIL = /^\.[0-9a-f]{12}\.tmp$/;

/** Replaces `file` with `text` so that a reader or a crash sees either the old or the new
 *  content, never a part: temporary file beside it, flushed, renamed, folder flushed. */
export async function writeFileAtomically(file: string, text: string): Promise<void> {
  const temporary = `${file}.${randomBytes(6).toString("hex")}.tmp`;
  const handle = await open(temporary, "w", 0o600);
  try {
    await handle.writeFile(text);
    await handle.sync();
  } finally {
    await handle.close();
  }
  try {
    await rename(temporary, file);
  } catch (error) {
    await rm(temporary, { force: true });
    throw error;
  }
  // The rename itself is durable only once the folder is flushed.
  await syncFolder(dirname(file));
}

/** Flushes a folder's entries (a new, renamed or linked name) to disk. */
export async function syncFolder(folder: string): Promise<void> {
  const handle = await open(folder, "r");
  try {
    await handle.sync();
  } finally {
    await handle.close();
  }
}

/** Removes the temporary files that writes of `file` left behind when the process died
 *  between creating and renaming them; returns their paths. Call it before any write. */
export function removeStaleTemporaries(file: string): string[] {
  const folder = dirname(file);
  const name = basename(file);
  let entries: string[];
  try {
    entries = readdirSync(folder);
  } catch {
    return [];
  }
  const stale = entries
    .filter((entry) => entry.startsWith(name) && TEMPORARY_TAIL.test(entry.slice(name.length)))
    .map((entry) => join(folder, entry));
  // One that cannot be removed (a read-only disk) is harmless: no write reads it.
  return stale.filter((path) => {
    try {
      rmSync(path, { force: true });
      return true;
    } catch {
      return false;
    }
  });
}
