import { readFileSync, renameSync } from "node:fs";
import { join } from "node:path";
import type { AppStateDocument } from "../../contract/wire";
import { removeStaleTemporaries, writeFileAtomically } from "./atomicFile";
import { diskProblem, ensureDataDir } from "./dataDir";
import { unavailable } from "./errors";

/** The app-state document that the UI mirrors here: its lists, whose entries are checked only
 *  for a text id, and any member that a newer version of the app wrote. */
export type AppState = { [List in keyof AppStateDocument]: unknown[] } & { [member: string]: unknown };

const FILE_NAME = "app-state.json";

interface Held {
  state: AppState;
  /** The text last handed to the disk: the UI sends the same document after every click. */
  text: string;
}

/** Keeps the last app-state document received, in memory and in the data folder. Writes are
 *  atomic (temporary file, fsync, rename) and happen in the order the documents arrived. A data
 *  folder that cannot be made fails every call with its reason until it can: the document is
 *  read from the disk before anything is kept, so that what the folder holds is never lost. */
export class AppStateStore {
  private held: Held | null = null;
  private readonly file: string;
  private writes: Promise<void> = Promise.resolve();

  constructor(private readonly dir: string) {
    this.file = join(dir, FILE_NAME);
    try {
      this.hold();
    } catch (error) {
      console.error(`app state: ${(error as Error).message}`);
    }
  }

  get(): AppState {
    return this.hold().state;
  }

  /** Stores `state` (already cleaned) and resolves once it is on disk; a document identical
   *  to the one held is not written again. Members the client does not send (written by a
   *  newer version of the app) are kept as they are. */
  put(sent: AppState): Promise<void> {
    let held: Held;
    try {
      held = this.hold();
    } catch (error) {
      return Promise.reject(error);
    }
    const state = { ...held.state, ...sent };
    const text = JSON.stringify(state);
    if (text === held.text) return this.writes;
    this.held = { state, text };
    const write = this.writes.then(() =>
      writeFileAtomically(this.file, text).catch((error: Error) => {
        console.error(`app state: write failed: ${error.message}`);
        // Not on the disk: the same document sent again is written again, not taken as done.
        if (this.held?.text === text) this.held = { state, text: "" };
        throw unavailable(
          `No se pudo guardar la configuración de Tolvanex_DB en el disco: ${diskProblem(error)} (${this.dir}).`,
        );
      }),
    );
    this.writes = write.catch(() => undefined);
    return write;
  }

  private hold(): Held {
    if (this.held) return this.held;
    ensureDataDir(this.dir);
    for (const stale of removeStaleTemporaries(this.file))
      console.log(`app state: removed an unfinished write: ${stale}`);
    const state = this.load();
    this.held = { state, text: JSON.stringify(state) };
    return this.held;
  }

  private load(): AppState {
    let text: string;
    try {
      text = readFileSync(this.file, "utf8");
    } catch (error) {
      if ((error as NodeJS.ErrnoException).code === "ENOENT") return emptyState();
      // Served as empty, the next write would replace a document that may be whole.
      throw unavailable(
        `No se pudo leer la configuración guardada de Tolvanex_DB (${this.file}): ${(error as Error).message}.`,
      );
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
  return (
    typeof value === "object" && value !== null && !Array.isArray(value) && typeof (value as Entry).id === "string"
  );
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
