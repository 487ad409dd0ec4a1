import { describe, expect, it } from "vitest";
import { isActionConfirmed, isValidTableName } from "./rules";

describe("isValidTableName", () => {
  it.each([
    ["clientes_2024", true],
    ["_tmp", true],
    ["  pedidos  ", true],
    ["T", true],
    ["2024_clientes", false],
    ["mi-tabla", false],
    ["tabla nueva", false],
    ["   ", false],
    ["", false],
    ["ñandú", false],
    ["a.b", false],
    ["x;DROP", false],
  ])("%j → %s", (typed, valid) => {
    expect(isValidTableName(typed)).toBe(valid);
  });
});

describe("isActionConfirmed", () => {
  it.each([
    ["clientes", "clientes", true],
    ["Clientes", "clientes", false],
    [" clientes", "clientes", false],
    ["clientes ", "clientes", false],
    ["", "clientes", false],
    ["public.clientes", "public.clientes", true],
    ["clientes", "public.clientes", false],
  ])("%j for %j → %s", (typed, table, confirmed) => {
    expect(isActionConfirmed(typed, table)).toBe(confirmed);
  });
});
