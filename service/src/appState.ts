import { readFileSync, renameSync } from "node:fs";
import { join } from "node:path";
import { removeStaleTemporaries, writeFileAtomically } from "./atomicFile";

/** The profile list and saved queries that the UI mirrors here. */
export interface AppState {
  connections: unknown[];
  queries: unknown[];
  [member: string]: unknown;
}

const FILE_NAME = "app-state.json";

/** Keeps the last app-state document received, in memory and in the data folder. Writes are
 *  atomic (temporary file, fsync, rename) and happen in the order the documents arrived. */
export class AppStateStore {
  private current: AppState;
  /** The text last handed to the disk: the UI sends the same document after every click. */
  private currentText: string;
  private readonly file: string;
  private writes: Promise<void> = Promise.resolve();

  constructor(private readonly dir: string) {
    this.file = join(dir, FILE_NAME);
    for (const stale of removeStaleTemporaries(this.file)) console.log(`app state: removed an unfinished write: ${stale}`);
    this.current = this.load();
    this.currentText = JSON.stringify(this.current);
  }

  get(): AppState {
    return this.current;
  }

  /** Stores `state` (already cleaned) and resolves once it is on disk; a document identical
   *  to the one held is not written again. */
  put(state: AppState): Promise<void> {
    const text = JSON.stringify(state);
    if (text === this.currentText) return this.writes;
    this.current = state;
    this.currentText = text;
    const write = this.writes.then(() => writeFileAtomically(this.file, text));
    this.writes = write.catch(() => undefined);
    return write;
  }

  private load(): AppState {
    let text: string;
    try {
      text = readFileSync(this.file, "utf8");
    } catch {
      return emptyState();
    }
    const parsed = tryParse(text);
    if (parsed && isAppState(parsed)) return parsed;
    // Set the damaged file aside rather than overwrite it: the user may still recover it.
    const aside = join(this.dir, `app-state.damaged-${new Date().toISOString().replace(/[:.]/g, "-")}.json`);
    try {
      renameSync(this.file, aside);
      console.error(`app state: damaged file moved to ${aside}`);
    } catch (error) {
      console.error(`app state: damaged file could not be moved: ${(error as Error).message}`);
    }
    return emptyState();
  }
}

function emptyState(): AppState {
  return { connections: [], queries: [] };
}

export function isAppState(value: unknown): value is AppState {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return false;
  const record = value as Record<string, unknown>;
  return Array.isArray(record.connections) && Array.isArray(record.queries);
}

type Entry = Record<string, unknown> & { id: string };

/** An entry of either list: an object with a text id (the UI skips anything else on read). */
function isEntry(value: unknown): value is Entry {
  return typeof value === "object" && value !== null && !Array.isArray(value) && typeof (value as Entry).id === "string";
}

/** The document to keep: only real entries, and profiles that carry no secret whatever a
 *  client sent. `dropped` counts the entries left out. */
export function cleanAppState(state: AppState): { state: AppState; dropped: number } {
  const connections = state.connections.filter(isEntry).map(stripSecrets);
  const queries = state.queries.filter(isEntry);
  const dropped = state.connections.length - connections.length + state.queries.length - queries.length;
  return { state: { ...state, connections, queries }, dropped };
}

function stripSecrets(profile: Entry): Entry {
  const { password: _password, sshSecrets: _sshSecrets, savePassword: _save, ...rest } = profile;
  if (typeof rest.ssh === "object" && rest.ssh !== null && !Array.isArray(rest.ssh)) {
    const { password: _p, passphrase: _pp, ...ssh } = rest.ssh as Record<string, unknown>;
    rest.ssh = ssh;
  }
  return rest;
}

function tryParse(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}
