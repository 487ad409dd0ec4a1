import { describe, expect, it } from "vitest";
import { quoteTableReference, selectStatement, structureStatement } from "./statements";

describe("quoteTableReference", () => {
  it.each([
    ["mysql", "ventas", "pedidos", "`ventas`.`pedidos`"],
    ["mysql", "ventas", "raro`nombre", "`ventas`.`raro``nombre`"],
    ["mysql", "ven`tas", "a.b", "`ven``tas`.`a.b`"],
    ["postgres", "tienda", "public.clientes", '"public"."clientes"'],
    ["postgres", "tienda", 'con"comilla', '"con""comilla"'],
    ["postgres", "tienda", 'ventas."pedidos.2024"', '"ventas"."pedidos.2024"'],
    ["postgres", "tienda", '"a""b".c', '"a""b"."c"'],
    ["sqlite", "main", "clientes", '"clientes"'],
  ] as const)("%s %s %s → %s", (kind, database, table, reference) => {
    expect(quoteTableReference(kind, database, table)).toBe(reference);
  });
});

describe("statements", () => {
  it("selects the first 100 rows on three lines", () => {
    expect(selectStatement("sqlite", "main", "clientes")).toBe('SELECT *\nFROM "clientes"\nLIMIT 100;');
  });

  it.each([
    ["mysql", "pedidos", "SHOW FULL COLUMNS FROM `ventas`.`pedidos`;"],
    ["sqlite", "clientes", "PRAGMA table_info('clientes');"],
    ["sqlite", "a.b", "PRAGMA table_info('a.b');"],
    ["sqlite", "o'brien", "PRAGMA table_info('o''brien');"],
    [
      "postgres",
      "ventas.pedidos",
      "SELECT column_name, data_type, is_nullable, column_default\nFROM information_schema.columns\n" +
        "WHERE table_schema = 'ventas' AND table_name = 'pedidos'\nORDER BY ordinal_position;",
    ],
    ["postgres", "pedidos", "WHERE table_schema = 'public' AND table_name = 'pedidos'"],
    ["postgres", "o'ne.d'os", "WHERE table_schema = 'o''ne' AND table_name = 'd''os'"],
    ["postgres", 'public."a.b"', "WHERE table_schema = 'public' AND table_name = 'a.b'"],
  ] as const)("structure of %s %s", (kind, table, statement) => {
    expect(structureStatement(kind, "ventas", table)).toContain(statement);
  });
});
