import { describe, expect, it } from "vitest";
import type { Pagination } from "../workspace/records";
import { clampPage, counterText, nextSort, saveLabel, totalText } from "./paging";

const shown: Pagination = { page: 3, pageSize: 100, total: 1150, totalPages: 12 };

describe("clampPage", () => {
  it.each([
    ["a page within range", 5, 100, 5],
    ["beyond the last page", 99, 100, 12],
    ["below the first", -4, 100, 1],
    ["an empty field (0)", 0, 100, 1],
    ["text that is not a number", Number.NaN, 100, 1],
    ["a fraction", 2.7, 100, 2],
    ["another size counts pages from the total", 99, 25, 46],
  ])("%s", (_, requested, size, page) => {
    expect(clampPage(requested, size, shown)).toBe(page);
  });

  it("without a shown page there is one page", () => {
    expect(clampPage(7, 100, undefined)).toBe(1);
  });
});

describe("nextSort", () => {
  it("cycles one column ascending, descending, unsorted; another column starts ascending", () => {
    const asc = nextSort(null, "name");
    expect(asc).toEqual({ column: "name", direction: "asc" });
    const desc = nextSort(asc, "name");
    expect(desc).toEqual({ column: "name", direction: "desc" });
    expect(nextSort(desc, "name")).toBeNull();
    expect(nextSort(desc, "id")).toEqual({ column: "id", direction: "asc" });
  });
});

describe("texts", () => {
  it.each([
    ["no filter, with keys", 40, 40, "", ["id"], "40 registros en esta página · PK: id"],
    ["a filter", 3, 40, "ana", ["id", "year"], "3 de 40 registros en esta página · PK: id, year"],
    ["a filter of spaces still says of how many", 40, 40, "  ", [], "40 de 40 registros en esta página · Solo lectura"],
    [
      "a full page of 1000 is grouped by the locale",
      1000,
      1000,
      "a",
      ["id"],
      `${(1000).toLocaleString()} de ${(1000).toLocaleString()} registros en esta página · PK: id`,
    ],
  ])("counter: %s", (_, passing, onPage, filter, keys, text) => {
    expect(counterText(passing, onPage, filter, keys)).toBe(text);
  });

  it.each([
    ["nothing changed", 0, false, "Guardar"],
    ["two cells", 2, false, "Guardar (2)"],
    ["a thousand cells are grouped by the locale", 1000, false, `Guardar (${(1000).toLocaleString()})`],
    ["while saving", 3, true, "Guardando…"],
  ])("save button: %s", (_, changed, saving, text) => {
    expect(saveLabel(changed, saving)).toBe(text);
  });

  it("the total is grouped by the locale", () => {
    expect(totalText(shown)).toBe(`${(1150).toLocaleString()} registros`);
  });
});
