// The result grid as Chromium lays it out, on a SQLite table: header names cut by their
// column, and the selected row in edit mode.

import { beforeAll, expect, it } from "vitest";
import { connectSqlite, eventually, screenshot, useApp } from "./harness";

const PROFILE = { id: "e2e-grid", name: "Grid SQLite", path: "~/grid.db" };
const INICIAL = "fecha_de_registro_del_cliente_inicial";
const FINAL = "fecha_de_registro_del_cliente_final";

const app = useApp();

beforeAll(async () => {
  await connectSqlite(
    app,
    PROFILE,
    `CREATE TABLE clientes (id INTEGER PRIMARY KEY, ${INICIAL} TEXT, ${FINAL} TEXT, nombre TEXT);
    INSERT INTO clientes VALUES (1, '2024-01-02', '2024-02-03', 'Ana'), (2, '2024-03-04', NULL, 'Luis'), (3, NULL, NULL, 'Eva');`,
  );
  await app.page.getByTitle("clientes · clic derecho para acciones").click();
  await app.page.locator(".table-counter", { hasText: "3 registros en esta página · PK: id" }).waitFor();
});

const header = (name: string) => app.page.getByRole("columnheader").filter({ hasText: name });
const cell = (row: number, column: number) =>
  app.page.locator(".grid-row").nth(row).locator('[role="cell"]').nth(column);
const background = (element: ReturnType<typeof cell>) =>
  element.evaluate((node) => getComputedStyle(node).backgroundColor);

it("a column name cut by its 180 px column shows whole as the tooltip of its text; a whole one keeps the sort hint", async () => {
  const name = (column: string) => header(column).locator(".column-name > span");
  // Both long names are cut at the same place: drawn alike.
  expect(await name(INICIAL).evaluate((node) => node.scrollWidth > node.clientWidth)).toBe(true);
  for (const column of [INICIAL, FINAL]) {
    await name(column).hover();
    await eventually(() => name(column).getAttribute("title")).toBe(column);
  }
  await name("nombre").hover();
  expect(await name("nombre").getAttribute("title")).toBeNull();
  expect(await header("nombre").getAttribute("title")).toBe("Clic: ordenar ascendente/descendente/sin orden");
  await screenshot(app.page, "grid-cut-header-names");
});

it("in edit mode the selected row keeps its colour under its inputs, an edited cell its amber bar", async () => {
  const selection = "rgb(41, 77, 123)";
  await cell(1, 0).click();
  await app.page.locator(".table-toolbar").getByRole("button", { name: "Editar", exact: true }).click();
  await cell(1, 3).locator(".cell-input").fill("Luisa");
  const row = app.page.locator(".grid-row.selected-record");
  expect(await row.count()).toBe(1);
  expect(await background(row)).toBe(selection);
  // Seen through the cells, edited or not, of the selected row; the other rows keep the edit colour.
  expect(await Promise.all([1, 2, 3].map((column) => background(cell(1, column))))).toEqual([
    "rgba(0, 0, 0, 0)",
    "rgba(0, 0, 0, 0)",
    "rgba(0, 0, 0, 0)",
  ]);
  expect(await cell(1, 3).evaluate((node) => getComputedStyle(node).boxShadow)).toContain("rgb(224, 169, 67)");
  expect(await background(cell(0, 1))).toBe("rgb(22, 32, 45)");
  await screenshot(app.page, "grid-edit-mode-selected-row");
  await app.page.locator(".table-toolbar").getByRole("button", { name: "Cancelar", exact: true }).click();
});
