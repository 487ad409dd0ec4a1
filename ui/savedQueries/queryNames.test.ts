import { describe, expect, it } from "vitest";
import type { SavedQuery } from "../workspace/records";
import { effectiveQueryName, findMatch, initialQueryName, queriesOf } from "./queryNames";

const saved = (id: string, name: string, connectionId = "pg", database = "tienda"): SavedQuery => ({
  id,
  name,
  connectionId,
  database,
  sql: "SELECT 1",
});

describe("the dialog's first name", () => {
  it.each([
    ["consulta.sql", ""],
    ["consulta 12.sql", ""],
    ["CONSULTA 3.sql", ""],
    ["Ventas del mes.sql", "Ventas del mes"],
    ["consulta 2 bis.sql", "consulta 2 bis"],
    ["consulta  2.sql", "consulta  2"],
    // Only a lower-case ending is the tab's own; anything else is part of the name.
    ["Informe.SQL", "Informe.SQL"],
    ["consulta", ""],
    ["a.sql.sql", "a.sql"],
  ])("%j opens with %j", (title, name) => {
    expect(initialQueryName(title)).toBe(name);
  });
});

describe("the effective name", () => {
  it.each([
    ["  Ventas  ", "Ventas"],
    ["  Ventas.SQL  ", "Ventas"],
    ["informe.sql.sql", "informe.sql"],
    [".sql", ""],
    ["   ", ""],
    ["Ventas.sqlite", "Ventas.sqlite"],
  ])("%j saves as %j", (text, name) => {
    expect(effectiveQueryName(text)).toBe(name);
  });
});

describe("the match", () => {
  const list = [
    saved("a", "Ventas", "pg", "crm"),
    saved("b", "Ventas", "my", "tienda"),
    saved("c", "Ventas"),
    saved("d", "VENTAS"),
    saved("e", "Índice"),
  ];
  const tab = { connectionId: "pg", database: "tienda" };

  it.each([
    ["the first of the tab's database, whatever the letter case", tab, "ventas", "c"],
    ["by the locale's lower case", tab, "ÍNDICE", "e"],
    ["none in another database or profile", tab, "Otra", null],
    ["the linked query first, whatever the name", { ...tab, savedQueryId: "a" }, "Índice", "a"],
    ["by name when the link is gone", { ...tab, savedQueryId: "gone" }, "VENTAS", "c"],
  ])("%s", (_case, copy, name, id) => {
    expect(findMatch(list, copy, name)?.id ?? null).toBe(id);
  });

  it("lists one database's queries in creation order", () => {
    expect(queriesOf(list, "pg", "tienda").map((query) => query.id)).toEqual(["c", "d", "e"]);
    expect(queriesOf(list, "pg", "ventas")).toEqual([]);
  });
});
