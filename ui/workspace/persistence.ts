// Keeping the profile list, the saved queries and the history: the start-up
// merge with the service's app-state document, and the writes after every change.

import { batch, effect, untracked } from "@preact/signals";
import * as api from "../service/api";
import { ReplyError, failureMessage } from "../service/errors";
import type { ConnectionProfile, SavedQuery } from "./records";
import { asDisconnected } from "./records";
import { readStoredConnections, readStoredQueries, writeHistory, writeLists } from "./storage";
import { connections, loadProfiles, passwordsStored, setPasswordStatus } from "../connections/state";
import { history } from "../queries/state";
import { loadSavedQueries, savedQueries } from "../savedQueries/state";
import { latestRequests } from "./latestRequest";
import { markStateLoaded, showError, stateLoaded } from "./state";

export const LOAD_FAILED = "No se pudo recuperar la configuración.";
export const BACKUP_WRITE_FAILED = "No se pudo respaldar la configuración de Tolvanex_DB.";

/** Tells whether the workspace that started a request still exists when its reply arrives. */
export type IsAlive = () => boolean;

/**
 * Stored profiles win once the user has customised them (anything beyond the
 * lone default profile); otherwise the service's list replaces the default one.
 */
export function mergeProfiles(stored: ConnectionProfile[], remote: ConnectionProfile[]): ConnectionProfile[] {
  const customised = stored.length > 1 || stored.some((profile) => profile.id !== "local");
  const primary = customised || remote.length === 0 ? stored : remote;
  const secondary = customised ? remote : [];
  const ids = new Set(primary.map((profile) => profile.id));
  return [...primary, ...secondary.filter((profile) => !ids.has(profile.id))].map(asDisconnected);
}

/** Stored queries first; remote ones only for ids not stored. */
export function mergeQueries(stored: SavedQuery[], remote: SavedQuery[]): SavedQuery[] {
  const ids = new Set(stored.map((query) => query.id));
  return [...stored, ...remote.filter((query) => !ids.has(query.id))];
}

/** Reads the service's document and merges it with storage; the load ends in any case. */
export async function loadAppState(isAlive: IsAlive): Promise<void> {
  try {
    const remote = await api.getAppState();
    if (!isAlive()) return;
    // Merge from what storage holds now, not from the lists in memory.
    const storedProfiles = readStoredConnections();
    const storedQueries = readStoredQueries();
    batch(() => {
      loadProfiles(mergeProfiles(storedProfiles, remote.connections));
      loadSavedQueries(mergeQueries(storedQueries, remote.queries));
      markStateLoaded();
    });
  } catch (error) {
    if (!isAlive()) return;
    // The lists keep their stored values; the first write then puts them in the service.
    batch(() => {
      showError(failureMessage(error, LOAD_FAILED));
      markStateLoaded();
    });
  }
}

/** Writes both lists to storage and sends them to the service, without waiting. */
function persistLists(list: ConnectionProfile[], queries: SavedQuery[], isAlive: IsAlive): void {
  const document = { connections: list.map(asDisconnected), queries };
  writeLists(document.connections, queries);
  // A refusal says why (a full or read-only disk): the lists would be gone at the next start.
  api.putAppState(document).catch((error) => {
    if (isAlive())
      showError(error instanceof ReplyError ? failureMessage(error, BACKUP_WRITE_FAILED) : BACKUP_WRITE_FAILED);
  });
}

/** Persists when the load ends and after every change of the lists (status changes included). */
export function watchLists(isAlive: IsAlive): () => void {
  return effect(() => {
    const list = connections.value;
    const queries = savedQueries.value;
    if (!stateLoaded.value) return;
    untracked(() => persistLists(list, queries, isAlive));
  });
}

/** Writes the newest 200 history entries at start and after every change; never sent to the service. */
export function watchHistory(): () => void {
  return effect(() => writeHistory(history.value));
}

/** Asks which profiles have a stored password, at start, after every change of the list and
 *  after a connect stored one. */
export function watchPasswordStatus(isAlive: IsAlive): () => void {
  const asks = latestRequests();
  return effect(() => {
    void passwordsStored.value;
    // Only the answer to the newest question counts: an older one may arrive last.
    const newest = asks();
    const ids = connections.value.filter((profile) => profile.kind !== "sqlite").map((profile) => profile.id);
    if (ids.length === 0) {
      setPasswordStatus({});
      return;
    }
    // A failure counts as no stored passwords; a refusal's text says why none can be told.
    api.getPasswordStatus(ids).then(
      (passwords) => {
        if (isAlive() && newest()) setPasswordStatus(passwords);
      },
      (error) => {
        if (isAlive() && newest()) setPasswordStatus({}, error instanceof ReplyError ? (error.error ?? "") : "");
      },
    );
  });
}
