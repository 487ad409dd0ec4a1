import { describe, expect, it } from "vitest";
import type { Cell, Row } from "../workspace/records";
import { cellText } from "./cellText";
import { rowsPassingFilter } from "./pageFilter";
import { columnWindow, rowWindow } from "./rowWindow";
import { clampColumnWidth, columnWidth, columnWidthKey } from "./widths";

describe("cell texts", () => {
  it.each<[string, Cell, string]>([
    ["null", null, "NULL"],
    ["text unchanged", "  hola  ", "  hola  "],
    ["the text NULL is text", "NULL", "NULL"],
    ["integer", 42, "42"],
    ["decimal in shortest form", JSON.parse("12.50") as number, "12.5"],
    ["large number", 1e21, "1e+21"],
    ["negative decimal", -0.001, "-0.001"],
    ["true", true, "true"],
    ["false", false, "false"],
    ["object as compact JSON", { a: 1, b: [true, null], c: "x y" }, '{"a":1,"b":[true,null],"c":"x y"}'],
    ["array as compact JSON", [1, "dos", null], '[1,"dos",null]'],
    ["empty object", {}, "{}"],
  ])("%s", (_name, value, text) => {
    expect(cellText(value)).toBe(text);
  });
});

describe("column widths", () => {
  it.each([
    [180 + 1000, 800],
    [180 - 1000, 48],
    [48, 48],
    [800, 800],
    [233, 233],
  ])("a dragged width of %i is stored as %i", (dragged, stored) => {
    expect(clampColumnWidth(dragged)).toBe(stored);
  });

  it("are keyed by label and column, 180 px until dragged", () => {
    const widths = { [columnWidthKey("tienda.clientes", "id")]: 90 };
    expect(columnWidthKey("tienda.clientes", "id")).toBe("tienda.clientes:id");
    expect(columnWidth(widths, "tienda.clientes:id")).toBe(90);
    expect(columnWidth(widths, "tienda.clientes:nombre")).toBe(180);
    // Before any table was shown the label is empty.
    expect(columnWidth(widths, columnWidthKey("", "id"))).toBe(180);
  });
});

describe("page filter", () => {
  const rows: Row[] = [
    [1, "Ana Pérez", null],
    [2, "LUIS", { ciudad: "Quito" }],
    [3, "null", [10, 20]],
    [4, "  ", true],
  ];

  it.each<[string, string, number[] | null]>([
    ["empty passes every row", "", null],
    ["spaces only pass every row", "   ", null],
    ["matches anywhere in a cell", "pér", [0]],
    ["ignores case", "luis", [1]],
    ["trims the filter", "  luis ", [1]],
    ["a null cell never matches NULL", "null", [2]],
    ["matches a structured value on its JSON text", '"ciudad":"quito"', [1]],
    ["matches an array's JSON text", "[10,20]", [2]],
    ["matches numbers and booleans as text", "true", [3]],
    ["matches in any cell", "2", [1, 2]],
    ["never matches across cells", "1ana", []],
    ["no match", "zzz", []],
  ])("%s", (_name, filter, expected) => {
    expect(rowsPassingFilter(rows, filter)).toEqual(expected);
  });

  it("checks cell by cell a filter holding the row separator", () => {
    expect(rowsPassingFilter([["a", "b"], ["a\u0000b"]], "a\u0000b")).toEqual([1]);
  });
});

describe("virtual window", () => {
  const options = { rowHeight: 10, overscan: 2, maxBodyHeight: 1_000 };

  it.each([
    ["top", 1000, 0, 50, { bodyHeight: 1_000, start: 0, end: 7, offset: 0 }],
    ["a few rows down", 50, 100, 50, { bodyHeight: 500, start: 8, end: 17, offset: 80 }],
    ["between two rows", 50, 105, 50, { bodyHeight: 500, start: 8, end: 18, offset: 80 }],
    ["bottom", 50, 450, 50, { bodyHeight: 500, start: 43, end: 50, offset: 430 }],
    ["scrolled past the end", 50, 9_999, 50, { bodyHeight: 500, start: 43, end: 50, offset: 430 }],
    ["fewer rows than the view", 3, 0, 50, { bodyHeight: 30, start: 0, end: 3, offset: 0 }],
    ["no rows", 0, 0, 50, { bodyHeight: 0, start: 0, end: 0, offset: 0 }],
  ])("%s", (_name, rowCount, scrollTop, viewport, expected) => {
    expect(rowWindow(rowCount, scrollTop, viewport, options)).toEqual(expected);
  });

  it("past the height cap maps the scroll range onto every row", () => {
    const rowCount = 1_000_000;
    const viewport = 200;
    const top = rowWindow(rowCount, 0, viewport, options);
    expect(top).toMatchObject({ bodyHeight: 1_000, start: 0, offset: 0 });

    const bottom = rowWindow(rowCount, 800, viewport, options);
    expect(bottom.end).toBe(rowCount);
    // The last row ends exactly at the body's bottom.
    expect(bottom.offset + (bottom.end - bottom.start) * 10).toBeCloseTo(1_000);

    const middle = rowWindow(rowCount, 400, viewport, options);
    const firstInView = middle.start + 2;
    expect(firstInView).toBe(Math.floor((400 * (rowCount * 10 - viewport)) / 800 / 10));
    // The first row in view sits at the top of the view, within one row.
    const firstTop = middle.offset + 2 * 10;
    expect(firstTop).toBeGreaterThan(400 - 10);
    expect(firstTop).toBeLessThanOrEqual(400);
  });
});

describe("column window", () => {
  const widths = [100, 100, 100, 100, 100, 100, 100, 100, 100, 100];

  it.each([
    ["at the left edge", 0, 250, { start: 0, end: 5 }],
    ["scrolled to a column's edge", 300, 250, { start: 1, end: 8 }],
    ["scrolled into a column", 360, 250, { start: 1, end: 9 }],
    ["at the right edge", 750, 250, { start: 5, end: 10 }],
    ["scrolled past the end", 5_000, 250, { start: 7, end: 10 }],
    ["a view wider than every column", 0, 5_000, { start: 0, end: 10 }],
    ["before the first measurement", 0, 0, { start: 0, end: 3 }],
  ])("%s", (_name, scrollLeft, viewport, expected) => {
    expect(columnWindow(widths, scrollLeft, viewport, 2)).toEqual(expected);
  });

  it("follows columns of their own widths", () => {
    expect(columnWindow([800, 48, 48, 180, 800], 840, 100, 0)).toEqual({ start: 1, end: 4 });
    expect(columnWindow([], 0, 100, 2)).toEqual({ start: 0, end: 0 });
  });
});
