import { expect, it } from "vitest";
import { splitStatements } from "../src/engines/sqliteStatements";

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
