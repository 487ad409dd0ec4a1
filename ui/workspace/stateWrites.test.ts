// @vitest-environment node
// A signal is written only by the operations of the state.ts that owns it. This check
// finds any other write to a `.value` in the UI's sources, and any import of the tests'
// writable face of a signal (testState.ts) outside the tests; tests may set state up freely.

import ts from "typescript";
import { describe, expect, it } from "vitest";

const sources = import.meta.glob<string>(["/**/*.{ts,tsx}", "!**/node_modules/**", "!**/dist/**"], {
  query: "?raw",
  import: "default",
  eager: true,
});

/** The owners, the tests, and the state item that resets every owner's signals. */
function mayWriteValues(path: string): boolean {
  return /(^|\/)state\.ts$|\.test\.tsx?$/.test(path) || path === "/workspace/stateItem.ts";
}

function isValue(node: ts.Node): boolean {
  if (ts.isParenthesizedExpression(node)) return isValue(node.expression);
  if (ts.isPropertyAccessExpression(node)) return node.name.text === "value";
  return (
    ts.isElementAccessExpression(node) &&
    ts.isStringLiteral(node.argumentExpression) &&
    node.argumentExpression.text === "value"
  );
}

function isAssignment(kind: ts.SyntaxKind): boolean {
  return kind >= ts.SyntaxKind.FirstAssignment && kind <= ts.SyntaxKind.LastAssignment;
}

function isStep(node: ts.Node): node is ts.PrefixUnaryExpression | ts.PostfixUnaryExpression {
  return (
    (ts.isPrefixUnaryExpression(node) || ts.isPostfixUnaryExpression(node)) &&
    (node.operator === ts.SyntaxKind.PlusPlusToken || node.operator === ts.SyntaxKind.MinusMinusToken)
  );
}

/** The lines (from 1) where `text` assigns to, increments or decrements a `.value`. */
function valueWrites(text: string, fileName: string): number[] {
  const kind = fileName.endsWith(".tsx") ? ts.ScriptKind.TSX : ts.ScriptKind.TS;
  const file = ts.createSourceFile(fileName, text, ts.ScriptTarget.Latest, false, kind);
  const lines: number[] = [];
  const visit = (node: ts.Node) => {
    let target: ts.Node | null = null;
    if (ts.isBinaryExpression(node) && isAssignment(node.operatorToken.kind)) target = node.left;
    else if (isStep(node)) target = node.operand;
    if (target && isValue(target)) lines.push(file.getLineAndCharacterOfPosition(target.getStart(file)).line + 1);
    ts.forEachChild(node, visit);
  };
  visit(file);
  return lines;
}

/** The lines (from 1) where `text` imports the test-only writable helper, in any form. */
function testStateImports(text: string, fileName: string): number[] {
  const file = ts.createSourceFile(fileName, text, ts.ScriptTarget.Latest, false, ts.ScriptKind.TSX);
  const lines: number[] = [];
  const visit = (node: ts.Node) => {
    let from: ts.Node | undefined;
    if (ts.isImportDeclaration(node) || ts.isExportDeclaration(node)) from = node.moduleSpecifier;
    else if (ts.isCallExpression(node) && node.expression.kind === ts.SyntaxKind.ImportKeyword)
      from = node.arguments[0];
    if (from && ts.isStringLiteral(from) && /(^|\/)testState(\.ts)?$/.test(from.text)) {
      lines.push(file.getLineAndCharacterOfPosition(node.getStart(file)).line + 1);
    }
    ts.forEachChild(node, visit);
  };
  visit(file);
  return lines;
}

describe("signal writes", () => {
  it.each<[string, string, number[]]>([
    ["assignment", "sidebarWidth.value = 300;", [1]],
    ["compound assignments", "a.value += 1;\nb.value ??= [];\nc.value ||= true;", [1, 2, 3]],
    ["steps", "count.value++;\n--count.value;", [1, 2]],
    ["in an arrow function of a component", "<button onClick={() => (open.value = true)} />", [1]],
    ["through an index or parentheses", 'state["value"] = 1;\n(menu).value = null;', [1, 2]],
    ["comparisons and reads", "if (a.value === 1 || a.value <= 2 || a.value != b) f(a.value);", []],
    ["comments and strings", '// open.value = true\nconst text = "x.value = 1";', []],
    ["other properties", "input.values = [];\nitem.valueOf();", []],
  ])("%s", (_case, text, lines) => {
    expect(valueWrites(text, "case.tsx")).toEqual(lines);
  });

  it("only state.ts files write signals; components and operations call them", () => {
    expect(Object.keys(sources).length).toBeGreaterThan(20);
    const writes = Object.entries(sources)
      .filter(([path]) => !mayWriteValues(path))
      .flatMap(([path, text]) => valueWrites(text, path).map((line) => `${path}:${line}`));
    expect(writes).toEqual([]);
  });
});

describe("the test-only writable helper", () => {
  it.each<[string, string, number[]]>([
    ["an import", 'import { writable } from "../workspace/testState";', [1]],
    ["from its own folder, with the extension", 'import { writable } from "./testState.ts";', [1]],
    ["a re-export", 'export { writable } from "./workspace/testState";', [1]],
    ["a dynamic import", 'const { writable } = await import("./testState");', [1]],
    [
      "other modules and mentions",
      'import { stateItem } from "./stateItem";\n// testState\nconst name = "testState";',
      [],
    ],
  ])("%s", (_case, text, lines) => {
    expect(testStateImports(text, "case.tsx")).toEqual(lines);
  });

  it("is imported by tests only", () => {
    const imports = Object.entries(sources)
      .filter(([path]) => !/\.test\.tsx?$/.test(path))
      .flatMap(([path, text]) => testStateImports(text, path).map((line) => `${path}:${line}`));
    expect(imports).toEqual([]);
  });
});
