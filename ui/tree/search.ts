// The sidebar search: which profiles, databases and loaded tables match the typed text,
// ignoring case and accents, and which parents must open to show them. Pure and fast: the
// folded table names of each list are built once and kept while the list is the same.

import { databaseKey } from "../workspace/keys";
import type { ConnectionProfile } from "../workspace/records";

/** The most rows a search shows: profiles, databases and tables together. */
export const MATCH_ROWS = 50;

const MARKS = /\p{M}/gu;
const ASCII = /^[\x00-\x7f]*$/;

/** Text folded for matching: decomposed, marks dropped, lower case. "Índice" → "indice". */
export function fold(text: string): string {
  if (ASCII.test(text)) return text.toLowerCase();
  return text.normalize("NFD").replace(MARKS, "").toLowerCase();
}

/** Where the folded query occurs in `text`, as a range of `text` itself; null when it does not. */
export function matchRange(text: string, foldedQuery: string): [number, number] | null {
  if (foldedQuery === "") return null;
  if (ASCII.test(text)) {
    const at = text.toLowerCase().indexOf(foldedQuery);
    return at < 0 ? null : [at, at + foldedQuery.length];
  }
  // Folded character by character; origins[j] is the index in `text` of the character whose
  // folded form holds folded[j].
  let folded = "";
  const origins: number[] = [];
  let index = 0;
  for (const char of text) {
    const part = fold(char);
    for (let i = 0; i < part.length; i++) origins.push(index);
    folded += part;
    index += char.length;
  }
  const at = folded.indexOf(foldedQuery);
  if (at < 0) return null;
  // The range runs up to the next character that folds to something, so that marks which
  // fold to nothing (a combining accent) stay with their letter.
  const end = at + foldedQuery.length;
  return [origins[at], end < origins.length ? origins[end] : text.length];
}

// Names joined by a character that no database allows in a name, so that one native
// search covers a whole list and a match never spans two names.
const SEPARATOR = "\0";

interface FoldedList {
  joined: string;
  /** Offset in `joined` where each name begins. */
  starts: number[];
  /** The last query searched in the list, and whether it matched: typing on narrows the search. */
  last?: { query: string; found: boolean };
}

const foldedLists = new WeakMap<readonly string[], FoldedList>();

function foldedList(names: readonly string[]): FoldedList {
  let list = foldedLists.get(names);
  if (!list) {
    const starts: number[] = [];
    let offset = 0;
    const parts = names.map((name) => {
      const part = fold(name);
      starts.push(offset);
      offset += part.length + 1;
      return part;
    });
    list = { joined: parts.join(SEPARATOR), starts };
    foldedLists.set(names, list);
  }
  return list;
}

/** Index of the name that holds `offset`. */
function nameAt(starts: number[], offset: number): number {
  let low = 0;
  let high = starts.length - 1;
  while (low < high) {
    const middle = (low + high + 1) >> 1;
    if (starts[middle] <= offset) low = middle;
    else high = middle - 1;
  }
  return low;
}

/** The names that contain the query, in list order, at most `limit` of them. */
function matchingNames(names: readonly string[], query: string, limit: number): string[] {
  const list = foldedList(names);
  const { joined, starts, last } = list;
  // A query holding one that matched nothing here matches nothing either.
  if (last && !last.found && query.includes(last.query)) return [];
  const found: string[] = [];
  let from = 0;
  while (found.length < limit) {
    const at = joined.indexOf(query, from);
    if (at < 0) break;
    const index = nameAt(starts, at);
    found.push(names[index]);
    from = index + 1 < starts.length ? starts[index + 1] : joined.length;
  }
  list.last = { query, found: found.length > 0 };
  return found;
}

export interface DatabaseMatch {
  /** The matching tables, in list order; null: the database matched by its name, show it as it is. */
  tables: string[] | null;
}

export interface ProfileMatch {
  /** Databases to show, opened; null: the profile matched by its name, show it as it is. */
  databases: Map<string, DatabaseMatch> | null;
}

export interface TreeMatches {
  /** The folded query, for highlighting. */
  query: string;
  profiles: Map<string, ProfileMatch>;
  /** The rows budget ran out: more matches exist than are shown. */
  truncated: boolean;
}

export interface TreeLists {
  connections: readonly ConnectionProfile[];
  databasesByConnection: Readonly<Record<string, readonly string[]>>;
  tablesByDatabase: Readonly<Record<string, readonly string[]>>;
}

/**
 * What the tree shows for the typed text; null when the trimmed text is empty, so the tree is
 * drawn as it is. A node whose descendants match opens to show just the paths to them; a node
 * that matches only by its own name is shown as it is, with its own expansion. The matches
 * fill at most MATCH_ROWS rows, so that a short query over many large lists stays quick to
 * find and to draw; the search stops at the first match that does not fit.
 */
export function matchTree(text: string, lists: TreeLists): TreeMatches | null {
  const query = fold(text.trim());
  if (query === "") return null;
  const profiles = new Map<string, ProfileMatch>();
  const result = (truncated: boolean) => ({ query, profiles, truncated });
  let rows = 0;
  for (const profile of lists.connections) {
    const databases = new Map<string, DatabaseMatch>();
    for (const database of lists.databasesByConnection[profile.id] ?? []) {
      // The rows a match here adds before its tables: the profile's (once) and the database's.
      const head = databases.size === 0 ? 2 : 1;
      const room = MATCH_ROWS - rows - head;
      const names = lists.tablesByDatabase[databaseKey(profile.id, database)];
      // One more than fits tells that something is left out.
      const tables = names ? matchingNames(names, query, Math.max(room, 0) + 1) : [];
      const named = tables.length === 0 && fold(database).includes(query);
      if (!named && tables.length === 0) continue;
      // Not even the database's row fits, or none of its tables does.
      if (room < 0 || (!named && room === 0)) return result(true);
      if (databases.size === 0) profiles.set(profile.id, { databases });
      databases.set(database, { tables: named ? null : tables.slice(0, room) });
      rows += head + (named ? 0 : Math.min(tables.length, room));
      if (tables.length > room) return result(true);
    }
    if (databases.size === 0 && fold(profile.name).includes(query)) {
      if (rows === MATCH_ROWS) return result(true);
      profiles.set(profile.id, { databases: null });
      rows++;
    }
  }
  return result(false);
}
