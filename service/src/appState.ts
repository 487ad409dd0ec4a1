import { readFileSync, renameSync } from "node:fs";
import { join } from "node:path";
import { writeFileAtomically } from "./atomicFile";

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
  private readonly file: string;
  private writes: Promise<void> = Promise.resolve();

  constructor(private readonly dir: string) {
    this.file = join(dir, FILE_NAME);
    this.current = this.load();
  }

  get(): AppState {
    return this.current;
  }

  /** Stores `state` (already validated) and resolves once it is on disk. */
  put(state: AppState): Promise<void> {
    this.current = state;
    const text = JSON.stringify(state);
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

/** A copy of `state` whose profiles carry no secret, whatever a client sent. */
export function withoutSecrets(state: AppState): AppState {
  return { ...state, connections: state.connections.map(stripSecrets) };
}

function stripSecrets(profile: unknown): unknown {
  if (typeof profile !== "object" || profile === null || Array.isArray(profile)) return profile;
  const { password: _password, sshSecrets: _sshSecrets, savePassword: _save, ...rest } = profile as Record<string, unknown>;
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
