import { describe, expect, it } from "vitest";
import type { ResultSet } from "../workspace/records";
import { cellKey, rowChanges, rowKeys } from "./edits";

const page: ResultSet = {
  columns: ["region", "id", "name", "notes"],
  columnTypes: {},
  rows: [
    ["norte", 1, "Ana", null],
    ["sur", 2, "Luis", { a: 1 }],
    ["este", 3, "Eva", "x"],
  ],
  primaryKeys: ["id", "region"],
  durationMs: 1,
};

describe("edited cells", () => {
  it("groups by row in the order rows were first edited, columns in the order of their first edit", () => {
    const modified: Record<string, string> = {};
    modified[cellKey(2, 3)] = "uno";
    modified[cellKey(0, 2)] = "Ana María";
    modified[cellKey(2, 2)] = "Eva";
    modified[cellKey(2, 3)] = "uno otra vez"; // rewriting keeps the first position
    modified[cellKey(1, 3)] = "";
    expect(rowChanges(modified, page.columns)).toEqual([
      { rowIndex: 2, changes: { notes: "uno otra vez", name: "Eva" } },
      { rowIndex: 0, changes: { name: "Ana María" } },
      { rowIndex: 1, changes: { notes: "" } },
    ]);
    expect(Object.keys(rowChanges(modified, page.columns)[0].changes)).toEqual(["notes", "name"]);
  });

  it("keys a row by its primary-key values as loaded, in key order", () => {
    expect(rowKeys(page, page.rows[1])).toEqual({ id: 2, region: "sur" });
    expect(Object.keys(rowKeys(page, page.rows[1]))).toEqual(["id", "region"]);
  });

  it("keeps a column named __proto__ as a member of its own", () => {
    const changes = rowChanges({ [cellKey(0, 0)]: "x" }, ["__proto__"])[0].changes;
    expect(JSON.stringify(changes)).toBe('{"__proto__":"x"}');
  });
});
