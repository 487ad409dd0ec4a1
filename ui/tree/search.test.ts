import { describe, expect, it } from "vitest";
import type { ConnectionProfile } from "../workspace/records";
import { TABLE_MATCHES_SHOWN, fold, matchRange, matchTree, type TreeLists } from "./search";

const profile = (id: string, name: string): ConnectionProfile => ({ id, name, kind: "postgres", status: "connected" });

const lists: TreeLists = {
  connections: [profile("pg", "Producción"), profile("my", "Ventas"), profile("lite", "Archivo local")],
  databasesByConnection: { pg: ["tienda", "almacén"], my: ["crm"] },
  tablesByDatabase: {
    "pg:tienda": ["public.clientes", "public.pedidos", "public.Índices_año"],
    "pg:almacén": [],
    // Loaded for a database that is no longer listed: never searched.
    "pg:vieja": ["clientes_2019"],
  },
};

/** The matches as plain data: profile → database → tables (or "as is"). */
function shown(text: string) {
  const matches = matchTree(text, lists);
  if (!matches) return null;
  return Object.fromEntries(
    [...matches.profiles].map(([id, match]) => [
      id,
      match.databases && Object.fromEntries([...match.databases].map(([db, m]) => [db, m.tables])),
    ]),
  );
}

describe("matchTree", () => {
  it.each([
    ["an empty box", "", null],
    ["spaces only", "   ", null],
    ["a table, any case, parents opened", "CLIENT", { pg: { tienda: ["public.clientes"] } }],
    ["accents ignored both ways", "indices_ano", { pg: { tienda: ["public.Índices_año"] } }],
    ["a database by its own name", "ALMACEN", { pg: { almacén: null } }],
    ["a profile by its own name, shown as it is", "  ventas ", { my: null }],
    ["a profile by its own name, accents ignored", "produccion", { pg: null }],
    ["several levels at once", "a", {
      pg: { tienda: ["public.Índices_año"], almacén: null },
      lite: null,
      my: null,
    }],
    ["nothing", "zzz", {}],
    ["never across two names", "clientespublic", {}],
  ])("%s", (_, text, expected) => {
    const result = shown(text);
    if (expected === null) expect(result).toBeNull();
    else {
      expect(result).toEqual(expected);
      // Order follows the lists, not the matches.
      expect(Object.keys(result!)).toEqual(lists.connections.map((p) => p.id).filter((id) => id in expected));
    }
  });

  it("shows the first tables of a long list and counts the rest", () => {
    const names = Array.from({ length: 120 }, (_, i) => `t${i}`);
    const matches = matchTree("t", { ...lists, tablesByDatabase: { "pg:tienda": names } })!;
    const tienda = matches.profiles.get("pg")!.databases!.get("tienda")!;
    expect(tienda.tables).toEqual(names.slice(0, TABLE_MATCHES_SHOWN));
    expect(tienda.moreTables).toBe(120 - TABLE_MATCHES_SHOWN);
  });
});

describe("matchRange", () => {
  it.each([
    ["clientes", "ente", "cli[ente]s"],
    ["Índices_año", "indi", "[Índi]ces_año"],
    ["Índices_año", "_ano", "Índices[_año]"],
    // "e" followed by a combining accent: two characters that fold to one letter.
    ["Cafe\u0301 bar", "cafe", "[Cafe\u0301] bar"],
    ["Cafe\u0301", "cafe", "[Cafe\u0301]"],
    ["🦊zorro", "zo", "🦊[zo]rro"],
    ["clientes", "xyz", "clientes"],
  ])("%s / %s → %s", (text, query, marked) => {
    const range = matchRange(text, fold(query));
    const result = range ? `${text.slice(0, range[0])}[${text.slice(...range)}]${text.slice(range[1])}` : text;
    expect(result).toBe(marked);
  });
});
