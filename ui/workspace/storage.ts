// The web view's persistent storage: five entries whose keys begin "tolvanex-db.".
// Reads never fail: a missing, unreadable or wrongly shaped entry gives the default.

import type { ConnectionProfile, HistoryEntry, SavedQuery } from "./records";
import { asDisconnected, defaultConnections } from "./records";

export const STORAGE_KEYS = {
  connections: "tolvanex-db.connections",
  queries: "tolvanex-db.queries",
  history: "tolvanex-db.query-history",
  sidebarWidth: "tolvanex-db.sidebar-width",
  resultsHeight: "tolvanex-db.results-height",
} as const;

export const DEFAULT_SIDEBAR_WIDTH = 260;
export const DEFAULT_RESULTS_HEIGHT = 300;
export const HISTORY_LIMIT = 200;

function readText(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

/** Writes are best effort: a full or refused storage must not break the interface. Tells
 *  whether the text was stored. */
function writeText(key: string, text: string): boolean {
  try {
    localStorage.setItem(key, text);
    return true;
  } catch {
    return false;
  }
}

/** The stored array's object entries; null when the entry is missing, empty, not JSON or not an array. */
function readArray(key: string): object[] | null {
  const text = readText(key);
  if (!text) return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (!Array.isArray(value)) return null;
  return value.filter((item): item is object => typeof item === "object" && item !== null && !Array.isArray(item));
}

/** The stored profiles, all disconnected; the default list when the entry is missing or unreadable. */
export function readStoredConnections(): ConnectionProfile[] {
  const list = readArray(STORAGE_KEYS.connections);
  return list ? (list as ConnectionProfile[]).map(asDisconnected) : defaultConnections();
}

export function readStoredQueries(): SavedQuery[] {
  return (readArray(STORAGE_KEYS.queries) as SavedQuery[] | null) ?? [];
}

export function readStoredHistory(): HistoryEntry[] {
  return (readArray(STORAGE_KEYS.history) as HistoryEntry[] | null) ?? [];
}

function readSize(key: string, fallback: number): number {
  const value = Number(readText(key) ?? "");
  return Number.isFinite(value) && value !== 0 ? value : fallback;
}

export function readSidebarWidth(): number {
  return readSize(STORAGE_KEYS.sidebarWidth, DEFAULT_SIDEBAR_WIDTH);
}

export function readResultsHeight(): number {
  return readSize(STORAGE_KEYS.resultsHeight, DEFAULT_RESULTS_HEIGHT);
}

export function writeSidebarWidth(width: number): void {
  writeText(STORAGE_KEYS.sidebarWidth, String(width));
}

export function writeResultsHeight(height: number): void {
  writeText(STORAGE_KEYS.resultsHeight, String(height));
}

/**
 * The profiles and saved queries come before the history: in a full storage the oldest half of
 * the stored runs makes room, again while needed. A list left unwritten would be read back
 * stale at the next start and win the merge over the service's newer copy.
 */
function writeBeforeHistory(key: string, text: string): void {
  while (!writeText(key, text)) {
    const runs = readArray(STORAGE_KEYS.history) ?? [];
    if (runs.length === 0) return;
    writeText(STORAGE_KEYS.history, JSON.stringify(runs.slice(0, Math.floor(runs.length / 2))));
  }
}

export function writeLists(connections: ConnectionProfile[], queries: SavedQuery[]): void {
  writeBeforeHistory(STORAGE_KEYS.connections, JSON.stringify(connections));
  writeBeforeHistory(STORAGE_KEYS.queries, JSON.stringify(queries));
}

/** The newest 200 runs, or the newest half of them, again while the storage has no room. */
export function writeHistory(history: HistoryEntry[]): void {
  for (let count = Math.min(history.length, HISTORY_LIMIT); ; count = Math.floor(count / 2)) {
    if (writeText(STORAGE_KEYS.history, JSON.stringify(history.slice(0, count))) || count === 0) return;
  }
}
