import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { defaultConnections } from "./records";
import {
  STORAGE_KEYS,
  readResultsHeight,
  readSidebarWidth,
  readStoredConnections,
  readStoredHistory,
  readStoredQueries,
  writeHistory,
  writeLists,
} from "./storage";

beforeEach(() => localStorage.clear());
afterEach(() => vi.restoreAllMocks());

const profile = { id: "a", name: "A", kind: "mysql", host: "h", port: 3306 };

describe("stored profiles", () => {
  test.each<[string, string | null, unknown]>([
    ["missing", null, defaultConnections()],
    ["empty text", "", defaultConnections()],
    ["not JSON", "[{", defaultConnections()],
    ["not an array", '{"id":"a"}', defaultConnections()],
    ["an empty array stays empty", "[]", []],
    [
      "profiles come back disconnected",
      JSON.stringify([{ ...profile, status: "connected" }]),
      [{ ...profile, status: "disconnected" }],
    ],
    [
      "entries that are not objects are skipped",
      JSON.stringify([5, null, "x", [1], profile]),
      [{ ...profile, status: "disconnected" }],
    ],
  ])("%s", (_name, stored, expected) => {
    if (stored !== null) localStorage.setItem(STORAGE_KEYS.connections, stored);
    expect(readStoredConnections()).toEqual(expected);
  });
});

describe("stored queries and history", () => {
  test.each<[string, string | null, unknown]>([
    ["missing", null, []],
    ["not JSON", "nope", []],
    ["not an array", '{"a":1}', []],
    ["an array", '[{"id":"q1"}]', [{ id: "q1" }]],
  ])("%s", (_name, stored, expected) => {
    if (stored !== null) {
      localStorage.setItem(STORAGE_KEYS.queries, stored);
      localStorage.setItem(STORAGE_KEYS.history, stored);
    }
    expect(readStoredQueries()).toEqual(expected);
    expect(readStoredHistory()).toEqual(expected);
  });
});

test.each<[string | null, number, number]>([
  [null, 260, 300],
  ["abc", 260, 300],
  ["0", 260, 300],
  ["", 260, 300],
  ["410", 410, 410],
  ["12.5", 12.5, 12.5],
])("stored sizes %j read as %d and %d", (stored, width, height) => {
  if (stored !== null) {
    localStorage.setItem(STORAGE_KEYS.sidebarWidth, stored);
    localStorage.setItem(STORAGE_KEYS.resultsHeight, stored);
  }
  expect(readSidebarWidth()).toBe(width);
  expect(readResultsHeight()).toBe(height);
});

test("a storage that refuses access gives the defaults and swallows writes", () => {
  vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
    throw new DOMException("denied", "SecurityError");
  });
  vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
    throw new DOMException("full", "QuotaExceededError");
  });
  expect(readStoredConnections()).toEqual(defaultConnections());
  expect(readSidebarWidth()).toBe(260);
  expect(() => writeHistory([])).not.toThrow();
});

test("the history written holds the newest 200 entries", () => {
  const entries = Array.from({ length: 205 }, (_, index) => ({ id: String(index) }));
  writeHistory(entries as never);
  const written = JSON.parse(localStorage.getItem(STORAGE_KEYS.history)!) as Array<{ id: string }>;
  expect(written).toHaveLength(200);
  expect(written[0].id).toBe("0");
  expect(written[199].id).toBe("199");
});

describe("a full storage", () => {
  /** Refuses a write that would take the stored texts beyond `limit` characters. */
  function limitStorage(limit: number) {
    const setItem = localStorage.setItem.bind(localStorage);
    vi.spyOn(localStorage, "setItem").mockImplementation((key: string, text: string) => {
      const others = Object.keys(localStorage).filter((each) => each !== key);
      const size = others.reduce(
        (sum, each) => sum + each.length + localStorage.getItem(each)!.length,
        key.length + text.length,
      );
      if (size > limit) throw new DOMException("full", "QuotaExceededError");
      setItem(key, text);
    });
  }
  const run = (index: number) => ({ id: String(index), sql: "x".repeat(1000) });
  const storedIds = () =>
    (JSON.parse(localStorage.getItem(STORAGE_KEYS.history)!) as Array<{ id: string }>).map((each) => each.id);

  test("keeps the newest runs that fit", () => {
    limitStorage(50_000);
    writeHistory(Array.from({ length: 200 }, (_, index) => run(index)) as never);
    expect(storedIds()).toEqual(Array.from({ length: 25 }, (_, index) => String(index)));
  });

  test("gives the profiles and saved queries the room of the oldest stored runs", () => {
    limitStorage(50_000);
    writeHistory(Array.from({ length: 200 }, (_, index) => run(index)) as never);
    const queries = [{ id: "q", name: "grande", connectionId: "a", database: "d", sql: "y".repeat(30_000) }];
    writeLists([profile as never], queries);
    expect(readStoredQueries()).toEqual(queries);
    expect(readStoredConnections()).toEqual([{ ...profile, status: "disconnected" }]);
    expect(storedIds()).toEqual(Array.from({ length: 12 }, (_, index) => String(index)));
  });
});
