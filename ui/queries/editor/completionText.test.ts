// What the editor writes when a table or column of the completion schema is chosen, read from
// the editor component's own completion for each dialect.

import { CompletionContext, type Completion } from "@codemirror/autocomplete";
import { MySQL, PostgreSQL, SQLite, sql } from "@codemirror/lang-sql";
import { EditorState } from "@codemirror/state";
import { beforeEach, describe, expect, it } from "vitest";
import { connections } from "../../connections/state";
import { columnsByDatabase, tablesByDatabase } from "../../schema/state";
import type { ColumnInfo, ConnectionKind, ConnectionProfile } from "../../workspace/records";
import { resetWorkspace } from "../../workspace/state";
import { writable } from "../../workspace/testState";
import { completionSchema } from "../completion";
import { openQueryTab } from "../state";

const dialects = { postgres: PostgreSQL, mysql: MySQL, sqlite: SQLite };

/** The schema of a tab on a `kind` profile whose database lists these tables and columns. */
function schemaOf(kind: ConnectionKind, tables: Record<string, readonly string[]>) {
  resetWorkspace();
  const profile = { id: "p", name: "p", kind, host: "h", port: 1, status: "disconnected" } as ConnectionProfile;
  writable(connections).value = [profile];
  writable(tablesByDatabase).value = { "p:db": Object.keys(tables) };
  const columns: Record<string, ColumnInfo[]> = {};
  for (const [table, names] of Object.entries(tables)) columns[table] = names.map((name) => ({ name, type: "text" }));
  writable(columnsByDatabase).value = { "p:db": columns };
  openQueryTab(profile, "db");
  return completionSchema.value;
}

/** The text after `typed` once the completion labelled `label` is taken. */
async function complete(
  kind: ConnectionKind,
  tables: Record<string, readonly string[]>,
  typed: string,
  label: string,
): Promise<string> {
  const state = EditorState.create({
    doc: typed,
    extensions: sql({ dialect: dialects[kind], schema: schemaOf(kind, tables) }),
  });
  const context = new CompletionContext(state, typed.length, true);
  for (const source of state.languageDataAt<(c: CompletionContext) => unknown>("autocomplete", typed.length)) {
    const result = (await source(context)) as { from: number; options: readonly Completion[] } | null;
    const option = result?.options.find((o) => o.label === label);
    if (result && option)
      return typed.slice(0, result.from) + (typeof option.apply === "string" ? option.apply : option.label);
  }
  throw new Error(`no completion ${label} after ${typed}`);
}

beforeEach(() => localStorage.clear());

describe("completed names run as written", () => {
  it.each([
    // kind, tables with their columns, typed, chosen, written
    ["postgres", { clientes: ["nombre"] }, "SELECT * FROM cli", "clientes", "SELECT * FROM clientes"],
    ["postgres", { clientes: ["nombre"] }, "SELECT clientes.", "nombre", "SELECT clientes.nombre"],
    ["postgres", { Clientes: ["Nombre Completo"] }, "SELECT * FROM Cli", "Clientes", 'SELECT * FROM "Clientes"'],
    [
      "postgres",
      { Clientes: ["Nombre Completo"] },
      'SELECT "Clientes".',
      "Nombre Completo",
      'SELECT "Clientes"."Nombre Completo"',
    ],
    ["postgres", { user: ["order", "año"] }, "SELECT * FROM us", "user", 'SELECT * FROM "user"'],
    ["postgres", { user: ["order", "año"] }, 'SELECT "user".', "order", 'SELECT "user"."order"'],
    ["postgres", { user: ["order", "año"] }, 'SELECT "user".', "año", 'SELECT "user"."año"'],
    [
      "postgres",
      { "ventas.pedidos": ["total"] },
      "SELECT * FROM ventas.ped",
      "pedidos",
      "SELECT * FROM ventas.pedidos",
    ],
    ["postgres", { "Ventas.pedidos": ["total"] }, "SELECT * FROM Ven", "Ventas", 'SELECT * FROM "Ventas"'],
    ["postgres", { 'ventas."a.b"': ["x"] }, "SELECT * FROM ventas.", "a.b", 'SELECT * FROM ventas."a.b"'],
    ["postgres", { '"a.b"': ["x"] }, 'SELECT "a.b".', "x", 'SELECT "a.b".x'],
    ["postgres", { 'ventas."di""jo"': ["x"] }, "SELECT * FROM ventas.", 'di"jo', 'SELECT * FROM ventas."di""jo"'],
    ["mysql", { Clientes: ["Nombre"] }, "SELECT * FROM Cli", "Clientes", "SELECT * FROM Clientes"],
    [
      "mysql",
      { "pedidos 2024": ["key", "tick`s"] },
      "SELECT * FROM ped",
      "pedidos 2024",
      "SELECT * FROM `pedidos 2024`",
    ],
    ["mysql", { order: ["key", "tick`s"] }, "SELECT `order`.", "key", "SELECT `order`.`key`"],
    ["mysql", { order: ["key", "tick`s"] }, "SELECT `order`.", "tick`s", "SELECT `order`.`tick``s`"],
    // Reserved by MySQL 8 only; MariaDB reads it quoted all the same.
    ["mysql", { rank: ["row"] }, "SELECT `rank`.", "row", "SELECT `rank`.`row`"],
    ["sqlite", { "a.b": ["group", "Valor"] }, "SELECT * FROM a", "a.b", 'SELECT * FROM "a.b"'],
    ["sqlite", { "a.b": ["group", "Valor"] }, 'SELECT "a.b".', "group", 'SELECT "a.b"."group"'],
    ["sqlite", { "a.b": ["group", "Valor"] }, 'SELECT "a.b".', "Valor", 'SELECT "a.b".Valor'],
  ] as const)("%s %j: %s + %s → %s", async (kind, tables, typed, label, written) => {
    expect(await complete(kind, tables, typed, label)).toBe(written);
  });

  it("offers a PostgreSQL schema's tables after it, also when a public table has the schema's name", async () => {
    const tables = { ventas: ["id"], "ventas.pedidos": ["total"] };
    expect(await complete("postgres", tables, "SELECT ventas.", "id")).toBe("SELECT ventas.id");
    expect(await complete("postgres", tables, "SELECT ventas.", "pedidos")).toBe("SELECT ventas.pedidos");
    expect(await complete("postgres", tables, "SELECT ventas.pedidos.", "total")).toBe("SELECT ventas.pedidos.total");
  });
});
