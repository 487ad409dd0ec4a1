import { describe, expect, it } from "vitest";
import { csvText } from "./csvExport";

describe("csvText", () => {
  it("quotes every value, doubles quotes, keeps commas and line breaks in one field, leaves null empty", () => {
    const text = csvText(
      ["id", 'dice "hola"', "datos"],
      [
        [1, 'a, "b"\nc', { x: [1, 2] }],
        [2.5, null, true],
      ],
    );
    expect(text).toBe(
      ['"id","dice ""hola""","datos"', '"1","a, ""b""\nc","{""x"":[1,2]}"', '"2.5",,"true"'].join("\n"),
    );
  });

  it("a table without rows gives the header line alone", () => {
    expect(csvText(["id"], [])).toBe('"id"');
  });
});
