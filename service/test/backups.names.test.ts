// Folder and file names of backups: client-given names become safe, distinct path segments,
// and file names read well.
import { describe, expect, it } from "vitest";
import { backupBaseName, encodeSegment, isPlainFileName } from "../src/backups/backupFolder";

describe("folder segments", () => {
  it.each([
    ["main", "main"],
    ["tolvanex_test-2.v1", "tolvanex_test-2.v1"],
    [".", "%2E"],
    ["..", "%2E."],
    [".oculta", "%2Eoculta"],
    ["", "%"],
    ["a/b", "a%2Fb"],
    ["a\\b", "a%5Cb"],
    ["50%", "50%25"],
    ["año", "a%C3%B1o"],
  ])("%j is stored as %j", (name, segment) => {
    expect(encodeSegment(name)).toBe(segment);
  });

  it("keeps names apart that differ only in encoded characters", () => {
    const names = ["a/b", "a%2Fb", "a_b", "a b", "a%b"];
    expect(new Set(names.map(encodeSegment)).size).toBe(names.length);
  });
});

describe("file names", () => {
  const at = new Date(2026, 11, 5, 4, 3, 2); // local time

  it.each([
    ["ventas", "ventas-2026-12-05_04-03-02"],
    ["mi base/2024", "mi_base_2024-2026-12-05_04-03-02"],
    ["año ñandú", "año_ñandú-2026-12-05_04-03-02"],
    ["../..", "backup-2026-12-05_04-03-02"],
    ["x".repeat(300), `${"x".repeat(80)}-2026-12-05_04-03-02`],
  ])("a backup of %j is named %j", (database, name) => {
    expect(backupBaseName(database, at)).toBe(name);
  });

  it.each([
    ["ventas-2026-12-05_04-03-02.sql", true],
    ["año.sqlite", true],
    ["", false],
    [".ventas.partial", false],
    ["..", false],
    ["a/b.sql", false],
    ["a\\b.sql", false],
    ["a\0.sql", false],
    ["x".repeat(256), false],
  ])("%j is a plain file name: %s", (name, plain) => {
    expect(isPlainFileName(name)).toBe(plain);
  });
});
