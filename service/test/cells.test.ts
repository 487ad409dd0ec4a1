import { describe, expect, it } from "vitest";
import { jsonCell } from "../src/engines/cells";

describe("a JSON document from the database as a cell", () => {
  it.each([
    ["small numbers stay structured", '{"n": 5, "tag": "x5"}', { n: 5, tag: "x5" }],
    [
      "fifteen significant digits stay structured",
      "[123456789012345, 0.123456789012345]",
      [123456789012345, 0.123456789012345],
    ],
    ["a number written another way, same value", '{"a": 1.10, "b": 2.5e3}', { a: 1.1, b: 2500 }],
    [
      "long digits inside a text stay structured",
      '{"phone": "12345678901234567890"}',
      { phone: "12345678901234567890" },
    ],
    ["an integer a double cannot hold keeps its text", '{"id": 12345678901234567890}', '{"id": 12345678901234567890}'],
    ["a decimal a double cannot hold keeps its text", "[0.12345678901234567]", "[0.12345678901234567]"],
    ["a number beyond a double's range keeps its text", "[1e400]", "[1e400]"],
  ])("%s", (_, text, cell) => {
    expect(jsonCell(text)).toEqual(cell);
  });
});
