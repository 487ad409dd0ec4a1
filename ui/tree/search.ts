// The sidebar search: which profiles, databases and loaded tables match the typed text,
// ignoring case and accents, and which parents must open to show them. Pure and fast: the
// folded table names of each list are built once and kept while the list is the same.

import { databaseKey } from "../workspace/keys";
import type { ConnectionProfile } from "../workspace/records";

/** Table rows shown per database while searching; the rest are counted in a message row. */
export const TABLE_MATCHES_SHOWN = 50;

/** One character, folded: decomposed, marks dropped, lower case. "É" → "e". */
function foldChar(char: string): string {
  return char.normalize("NFD").replace(/\p{M}/gu, "").toLowerCase();
}

const ASCII = /^[\x00-\x7f]*$/;

/** The text folded character by character, so that positions can be mapped back (see matchRange). */
export function fold(text: string): string {
  if (ASCII.test(text)) return text.toLowerCase();
  let folded = "";
  for (const char of text) folded += foldChar(char);
  return folded;
}

/** Where the folded query occurs in `text`, as a range of `text` itself; null when it does not. */
export function matchRange(text: string, foldedQuery: string): [number, number] | null {
  if (foldedQuery === "") return null;
  // origins[j]: the index in `text` of the character whose folded form holds folded[j].
  let folded = "";
  const origins: number[] = [];
  let index = 0;
  for (const char of text) {
    const part = foldChar(char);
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

/** The first `limit` names that contain the query, and how many match in all. */
function matchingNames(names: readonly string[], query: string, limit: number): { shown: string[]; count: number } {
  const { joined, starts } = foldedList(names);
  const shown: string[] = [];
  let count = 0;
  let from = 0;
  for (;;) {
    const at = joined.indexOf(query, from);
    if (at < 0) break;
    const index = nameAt(starts, at);
    if (count < limit) shown.push(names[index]);
    count++;
    from = index + 1 < starts.length ? starts[index + 1] : joined.length;
  }
  return { shown, count };
}

export interface DatabaseMatch {
  /** Tables that match, in list order (at most TABLE_MATCHES_SHOWN); none: show the node as it is. */
  tables: string[] | null;
  /** Matching tables not shown. */
  moreTables: number;
}

export interface ProfileMatch {
  /** Databases to show, opened; null: the profile itself matched, show it as it is. */
  databases: Map<string, DatabaseMatch> | null;
}

export interface TreeMatches {
  /** The folded query, for highlighting. */
  query: string;
  profiles: Map<string, ProfileMatch>;
}

export interface TreeLists {
  connections: readonly ConnectionProfile[];
  databasesByConnection: Readonly<Record<string, readonly string[]>>;
  tablesByDatabase: Readonly<Record<string, readonly string[]>>;
}

/**
 * What the tree shows for the typed text; null when the trimmed text is empty, so the tree
 * is drawn as it is. A node whose descendants match opens to show just the paths to them; a
 * node that matches only by its own name is shown as it is, with its own expansion.
 */
export function matchTree(text: string, lists: TreeLists): TreeMatches | null {
  const query = fold(text.trim());
  if (query === "") return null;
  const profiles = new Map<string, ProfileMatch>();
  for (const profile of lists.connections) {
    const databases = new Map<string, DatabaseMatch>();
    for (const database of lists.databasesByConnection[profile.id] ?? []) {
      const tables = lists.tablesByDatabase[databaseKey(profile.id, database)];
      const found = tables ? matchingNames(tables, query, TABLE_MATCHES_SHOWN) : { shown: [], count: 0 };
      if (found.count > 0) databases.set(database, { tables: found.shown, moreTables: found.count - found.shown.length });
      else if (fold(database).includes(query)) databases.set(database, { tables: null, moreTables: 0 });
    }
    if (databases.size > 0) profiles.set(profile.id, { databases });
    else if (fold(profile.name).includes(query)) profiles.set(profile.id, { databases: null });
  }
  return { query, profiles };
}
