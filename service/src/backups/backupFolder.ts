// Where backup files live: <data folder>/backups/<profile id>/<database>/<file>. Both folder
// segments come from the client, so they are encoded into names that can never leave the
// backups folder; file names given back by the client are checked against the folder.
import { promises as fs, readdirSync, rmSync } from "node:fs";
import path from "node:path";
import type { BackupFile } from "../../../contract/wire";

/** Marks files still being written (hidden, and named "…" + this, or that name with a suffix
 *  for a file an engine keeps beside it). They never show in a listing and are removed at start. */
export const PARTIAL_SUFFIX = ".partial";

export type { BackupFile };

/** Encodes a name as one safe path segment, reversibly: every UTF-8 byte outside
 *  [A-Za-z0-9._-] becomes %XX, and so does a leading dot (no ".", "..", or hidden folders). */
export function encodeSegment(name: string): string {
  let out = "";
  for (const byte of Buffer.from(name, "utf8")) {
    const ch = String.fromCharCode(byte);
    const plain = /[A-Za-z0-9._-]/.test(ch) && !(out === "" && ch === ".");
    out += plain ? ch : `%${byte.toString(16).toUpperCase().padStart(2, "0")}`;
  }
  return out === "" ? "%" : out; // an empty name still gets a folder of its own
}

function backupsRoot(dataDir: string): string {
  return path.join(dataDir, "backups");
}

/** The folder of one database's backups inside the service's data folder. */
export function databaseFolder(dataDir: string, profileId: string, database: string): string {
  return path.join(backupsRoot(dataDir), encodeSegment(profileId), encodeSegment(database));
}

/** A readable file name stem for a database: letters and digits of any script kept, the rest
 *  replaced, never starting with a dot, and short enough for any file system. */
function fileStem(database: string): string {
  const stem = database
    .normalize("NFC")
    .replace(/[^\p{L}\p{N}_-]+/gu, "_")
    .replace(/^_+|_+$/g, "");
  return Array.from(stem).slice(0, 80).join("") || "backup";
}

/** "<database>-YYYY-MM-DD_HH-MM-SS", in local time. */
export function backupBaseName(database: string, at: Date): string {
  const two = (n: number) => String(n).padStart(2, "0");
  const date = `${at.getFullYear()}-${two(at.getMonth() + 1)}-${two(at.getDate())}`;
  const time = `${two(at.getHours())}-${two(at.getMinutes())}-${two(at.getSeconds())}`;
  return `${fileStem(database)}-${date}_${time}`;
}

/** The backups of one database, newest first. A missing folder is an empty list. */
export async function listBackups(folder: string): Promise<BackupFile[]> {
  let names: string[];
  try {
    names = await fs.readdir(folder);
  } catch (error) {
    if ((error as NodeJS.ErrnoException).code === "ENOENT") return [];
    throw error;
  }
  const files: (BackupFile & { mtime: number })[] = [];
  for (const name of names) {
    if (name.startsWith(".")) continue;
    const stat = await fs.lstat(path.join(folder, name)).catch(() => null);
    if (stat?.isFile()) files.push({ name, size: stat.size, mtime: stat.mtimeMs });
  }
  files.sort((a, b) => b.mtime - a.mtime || (a.name < b.name ? 1 : a.name > b.name ? -1 : 0));
  return files.map(({ name, size }) => ({ name, size }));
}

/** A name the client may ask for: one plain, visible file name, nothing that could point
 *  elsewhere. Existence is checked separately. */
export function isPlainFileName(name: string): boolean {
  return name.length > 0 && Buffer.byteLength(name) <= 255 && !name.startsWith(".") && !/[/\\\0]/.test(name);
}

/** The path of an existing backup file of the folder, or null when the name is not one. */
export async function findBackup(folder: string, name: string): Promise<string | null> {
  if (!isPlainFileName(name)) return null;
  const file = path.join(folder, name);
  const stat = await fs.lstat(file).catch(() => null);
  return stat?.isFile() ? file : null;
}

/** Removes the temporary files that a crash left behind, in every database folder. Runs at
 *  start, synchronously, so that it is over before any backup can begin. */
export function removePartialBackups(dataDir: string): string[] {
  const removed: string[] = [];
  for (const profile of subfolders(backupsRoot(dataDir))) {
    for (const database of subfolders(profile)) {
      for (const entry of readdirSync(database, { withFileTypes: true })) {
        if (entry.isFile() && entry.name.startsWith(".") && entry.name.includes(PARTIAL_SUFFIX)) {
          const file = path.join(database, entry.name);
          rmSync(file, { force: true });
          removed.push(file);
        }
      }
    }
  }
  return removed;
}

function subfolders(folder: string): string[] {
  try {
    return readdirSync(folder, { withFileTypes: true })
      .filter((e) => e.isDirectory())
      .map((e) => path.join(folder, e.name));
  } catch {
    return [];
  }
}
