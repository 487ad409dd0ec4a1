import { expect, it } from "vitest";
import { isSingleStatement, splitStatements, type SqlLexicon } from "../src/engines/statements";

it.each([
  ["SELECT 1; SELECT 2", ["SELECT 1;", " SELECT 2"]],
  ["SELECT ';' AS a; SELECT \"x;y\"", ["SELECT ';' AS a;", ' SELECT "x;y"']],
  ["SELECT 'it''s; fine';", ["SELECT 'it''s; fine';"]],
  ["SELECT [a;b], `c;d`;", ["SELECT [a;b], `c;d`;"]],
  ["-- uno; dos\nSELECT 1; /* tres; */", ["-- uno; dos\nSELECT 1;", " /* tres; */"]],
  ["SELECT 1;\n  \n", ["SELECT 1;", "\n  \n"]],
])("splits %j at statement ends only", (sql, texts) => {
  expect(splitStatements(sql).map((p) => p.text)).toEqual(texts);
});

it("marks pieces of only comments and white space as having no code", () => {
  expect(splitStatements("SELECT 1; -- fin\n /* x */ ;  ").map((p) => p.hasCode)).toEqual([true, false, false]);
});

it.each<[SqlLexicon, string, boolean]>([
  ["postgres", "SELECT 1;", true],
  ["postgres", "SELECT 1; -- fin", true],
  ["postgres", "SELECT 1; SELECT 2", false],
  ["postgres", "SELECT $$a;b$$, $f$ it's; $f$", true],
  ["postgres", "SELECT $1::int; SELECT 2", false],
  ["postgres", "SELECT E'it\\'s; x'", true],
  ["postgres", "SELECT 'a\\'; SELECT 2", false],
  ["postgres", "/* a /* b; */ c; */ SELECT 1", true],
  ["postgres", "SELECT arr[1]; SELECT 2", false],
  ["mysql", "SELECT 'it\\'s; x', \"a\\\";b\"", true],
  ["mysql", "SELECT 1 # a; b\n", true],
  ["mysql", "SELECT 1--1; SELECT 2", false],
  ["mysql", "SELECT 1 -- a; b\n", true],
  ["mysql", "SELECT `a;b`; SELECT 2", false],
])("%s: %j is one statement: %s", (lexicon, sql, single) => {
  expect(isSingleStatement(sql, lexicon)).toBe(single);
});
