import { describe, expect, it } from "vitest";
import type { ConnectionProfile } from "../workspace/records";
import { MATCH_ROWS, fold, matchRange, matchTree, type TreeLists } from "./search";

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
    [
      "several levels at once",
      "a",
      {
        pg: { tienda: ["public.Índices_año"], almacén: null },
        lite: null,
        my: null,
      },
    ],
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

  it("typing on after a query that found nothing finds nothing, until the list is replaced", () => {
    const first = { ...lists, tablesByDatabase: { "pg:tienda": ["pedidos"] } };
    expect(matchTree("xp", first)!.profiles.size).toBe(0);
    expect(matchTree("xped", first)!.profiles.size).toBe(0);
    expect(matchTree("ped", first)!.profiles.get("pg")!.databases!.get("tienda")!.tables).toEqual(["pedidos"]);
    const reloaded = { ...lists, tablesByDatabase: { "pg:tienda": ["xpedidos"] } };
    expect(matchTree("xped", reloaded)!.profiles.get("pg")!.databases!.get("tienda")!.tables).toEqual(["xpedidos"]);
  });

  describe("a budget of rows keeps long results short", () => {
    // Two profiles of two databases of 200 tables each: t000…t199.
    const names = Array.from({ length: 200 }, (_, i) => `t${String(i).padStart(3, "0")}`);
    const big: TreeLists = {
      connections: [profile("a", "A"), profile("b", "B")],
      databasesByConnection: { a: ["uno", "dos"], b: ["tres", "cuatro"] },
      tablesByDatabase: { "a:uno": names, "a:dos": names, "b:tres": names, "b:cuatro": names },
    };
    const rowsOf = (text: string) => {
      const matches = matchTree(text, big)!;
      let rows = 0;
      for (const match of matches.profiles.values()) {
        rows++;
        for (const database of match.databases?.values() ?? []) rows += 1 + (database.tables?.length ?? 0);
      }
      return { rows, truncated: matches.truncated, profiles: [...matches.profiles.keys()] };
    };

    it.each([
      // 1 profile row, then uno (1 + 200) and dos (1 + 97) fill the budget.
      ["t", { rows: MATCH_ROWS, truncated: true, profiles: ["a"] }],
      // 4 databases × (1 + 10) + 2 profiles: everything fits.
      ["t00", { rows: 46, truncated: false, profiles: ["a", "b"] }],
      ["t199", { rows: 10, truncated: false, profiles: ["a", "b"] }],
    ])("%s", (text, expected) => {
      expect(rowsOf(text)).toEqual(expected);
    });

    it("a profile cut off in its second database keeps its first", () => {
      const many = Array.from({ length: MATCH_ROWS - 10 }, (_, i) => `y${i}`);
      const matches = matchTree("y", { ...big, tablesByDatabase: { "a:uno": many, "a:dos": many } })!;
      const databases = matches.profiles.get("a")!.databases!;
      expect([matches.truncated, databases.get("uno")!.tables!.length, databases.get("dos")!.tables!.length]).toEqual([
        true,
        MATCH_ROWS - 10,
        7,
      ]);
    });

    it("a match that exactly fills the budget is not cut", () => {
      const exact = Array.from({ length: MATCH_ROWS - 2 }, (_, i) => `x${i}`);
      const matches = matchTree("x", { ...big, tablesByDatabase: { "a:uno": exact } })!;
      expect(matches.truncated).toBe(false);
      expect(matches.profiles.get("a")!.databases!.get("uno")!.tables).toHaveLength(MATCH_ROWS - 2);
    });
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
