// The page as the keyboard and a screen reader meet it, against the real service and a SQLite
// file: every control named, the tree, the table grid, the menus and the dialogs walked with the
// keys alone, the focus shown where it is, and the toasts in live regions.

import { expect, it } from "vitest";
import { eventually, screenshot, useApp } from "./harness";

const app = useApp({
  files: ["tienda.db"],
  profiles: () => [{ id: "tienda", name: "Tienda", kind: "sqlite", path: "~/tienda.db", status: "disconnected" }],
  // The delete-record prompt is accepted.
  onDialog: (prompt) => void prompt.accept(),
});

async function sql(text: string): Promise<void> {
  await app.page.evaluate(async (text) => {
    const reply = await fetch("/api/connections/tienda/query", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ sql: text, database: "main" }),
    });
    if (!reply.ok) throw new Error((await reply.json()).error);
  }, text);
}

const press = (key: string) => app.page.keyboard.press(key);
/** What has the focus: its accessible name as the tests read it (label, title or text). */
const focused = () =>
  app.page.evaluate(() => {
    const element = document.activeElement as HTMLElement;
    return element.getAttribute("aria-label") || element.title || element.textContent;
  });
const focusedRing = () =>
  app.page.evaluate(() => {
    const style = getComputedStyle(document.activeElement!);
    return `${style.outlineStyle} ${style.outlineColor}`;
  });
const tree = () => app.page.locator(".tree");
const dialog = () => app.page.getByRole("dialog");

/** The lines of the page's accessibility tree that name a control without a name. */
async function unnamedControls(): Promise<string[]> {
  const snapshot = await app.page.locator("body").ariaSnapshot();
  return snapshot
    .split("\n")
    .filter((line) => /^\s*- (button|menuitem|tab|tablist|textbox|combobox)( \[[^\]]*\])*:?$/.test(line));
}

it("the tree is walked with the keys: Enter connects and opens, the arrows move, the focus shows in the accent colour", async () => {
  const row = tree().getByRole("button", { name: "Tienda", exact: true });
  expect(await row.getAttribute("aria-expanded")).toBe("false");
  await row.focus();
  await press("Enter");
  await eventually(() => row.getAttribute("aria-expanded")).toBe("true");
  expect(await focusedRing()).toBe("solid rgb(75, 132, 235)");
  await sql("CREATE TABLE clientes (id integer PRIMARY KEY, nombre text)");
  await sql("INSERT INTO clientes (id, nombre) VALUES (1, 'Ana'), (2, 'Luis'), (3, 'Eva')");

  await press("ArrowDown");
  expect(await focused()).toBe("Conectar Tienda");
  await press("ArrowDown");
  expect(await focused()).toBe("Desplegar base");
  await press("Enter");
  expect([await focused(), await tree().getByTitle("Contraer base").getAttribute("aria-expanded")]).toEqual([
    "Contraer base",
    "true",
  ]);
  await press("Enter");
  expect(await tree().locator(".database-chevron").getAttribute("aria-expanded")).toBe("false");
  // Enter on the name activates the database, as a double click does: selected and expanded.
  await press("ArrowDown");
  await press("Enter");
  expect(await tree().getByRole("button", { name: "main" }).getAttribute("aria-current")).toBe("true");
  expect(await tree().getByTitle("Contraer base").getAttribute("aria-expanded")).toBe("true");
  await press("ArrowDown");
  await press("ArrowDown");
  expect(await focused()).toBe("Expandir Tables");
  await press("Enter");
  await tree().getByRole("button", { name: "clientes" }).waitFor();
  await press("ArrowDown");
  await press("ArrowDown");
  expect(await focused()).toBe("clientes · clic derecho para acciones");
  await press("Enter");
  await eventually(() => app.page.locator(".table-counter").textContent()).toBe("3 registros en esta página · PK: id");
  expect(await tree().getByRole("button", { name: "clientes" }).getAttribute("aria-current")).toBe("true");
  await screenshot(app.page, "keyboard-tree");

  // The pointer shows no ring.
  await app.page.locator(".toolbar").getByRole("button", { name: "Nueva Query" }).click();
  expect(await focusedRing()).toMatch(/^none /);
  await app.page.getByRole("tab", { name: /clientes/ }).click();
});

it("the table grid takes the focus: the arrows select its rows, Delete Record deletes the one selected, Enter on a header sorts", async () => {
  const grid = app.page.getByRole("grid");
  await grid.focus();
  await press("ArrowDown");
  await press("ArrowDown");
  const selected = app.page.getByRole("row", { selected: true });
  expect(await selected.getByRole("cell").allTextContents()).toEqual(["2", "Luis"]);
  expect(await grid.getAttribute("aria-activedescendant")).toBe(await selected.getAttribute("id"));
  await app.page.locator(".table-toolbar").getByRole("button", { name: "Delete Record" }).click();
  await eventually(() => app.page.locator(".table-counter").textContent()).toBe("2 registros en esta página · PK: id");

  const header = grid.getByRole("columnheader").filter({ hasText: "nombre" });
  await header.focus();
  await press("Enter");
  await eventually(() => header.getAttribute("aria-sort")).toBe("ascending");
  await eventually(() => app.page.locator(".grid-row").first().textContent()).toBe("1Ana");
});

it("a menu opened from the keyboard takes the focus, and its dialog gives it back to the row", async () => {
  const row = tree().getByRole("button", { name: "Tienda", exact: true });
  await row.focus();
  await press("Shift+F10");
  const menu = app.page.getByRole("menu", { name: "Tienda" });
  await menu.waitFor();
  expect(await focused()).toBe("Conectar");
  await press("End");
  expect(await focused()).toBe("Eliminar conexión");
  await press("Enter");
  expect(await menu.count()).toBe(0);

  // A dialog without a field takes the focus itself, named by its title; Tab stays inside.
  const confirmation = app.page.getByRole("dialog", { name: "Eliminar conexión" });
  // The focus moves in once the dialog has been drawn.
  await eventually(() => confirmation.evaluate((box) => box === document.activeElement)).toBe(true);
  for (const expected of ["Cerrar", "Cancelar", "Eliminar", "Cerrar"]) {
    await press("Tab");
    expect(await focused()).toBe(expected);
  }
  await press("Shift+Tab");
  expect(await focused()).toBe("Eliminar");
  await screenshot(app.page, "keyboard-confirmation");
  // Escape leaves it open: it closes through its own buttons.
  await press("Escape");
  expect(await confirmation.count()).toBe(1);
  await press("Shift+Tab");
  await press("Enter");
  expect(await confirmation.count()).toBe(0);
  expect(await row.evaluate((button) => button === document.activeElement)).toBe(true);
});

it("a form dialog keeps Tab inside from its first field, and closing it gives the focus back to its button", async () => {
  const open = app.page.locator(".toolbar").getByRole("button", { name: "Nueva conexión" });
  await open.focus();
  await press("Enter");
  await eventually(() =>
    dialog()
      .getByLabel("Nombre", { exact: true })
      .evaluate((input) => input === document.activeElement),
  ).toBe(true);
  const inside = () => dialog().evaluate((box) => box.contains(document.activeElement));
  for (let step = 0; step < 30; step++) {
    await press(step < 15 ? "Tab" : "Shift+Tab");
    expect(await inside()).toBe(true);
  }
  await dialog().getByRole("button", { name: "Cancelar" }).focus();
  await press("Enter");
  expect(await dialog().count()).toBe(0);
  expect(await open.evaluate((button) => button === document.activeElement)).toBe(true);
});

it("toasts appear inside live regions that were there before them", async () => {
  const polite = app.page.locator('[aria-live="polite"]');
  expect(await polite.count()).toBe(1);
  await tree().getByRole("button", { name: "clientes" }).click({ button: "right" });
  await app.page.getByRole("menuitem", { name: "Copiar nombre" }).click();
  await eventually(() => polite.getByRole("status").textContent()).toBe("Nombre de tabla copiado");
});

it("every control is named, in a wide and in the smallest window, with the sections, a history card and a dialog shown", async () => {
  const main = tree().locator(".database-node");
  await main.getByRole("button", { name: "Queries" }).click();
  await main.getByRole("button", { name: "Backups" }).click();
  await main.getByTitle("Crear backup").click();
  await dialog().getByRole("button", { name: "Crear Backup" }).click();
  await main.locator(".backup-row").waitFor();
  await app.page.locator(".toolbar").getByRole("button", { name: "Nueva Query" }).click();
  await app.page.locator(".cm-content").waitFor();
  await app.page.locator(".toolbar").getByRole("button", { name: "Ejecutar" }).click();
  await app.page.locator(".cm-content").click();
  await app.page.keyboard.press("Control+End");
  await app.page.keyboard.insertText(" -- otra vez");
  await app.page.locator(".toolbar").getByRole("button", { name: "Ejecutar" }).click();
  await app.page.locator(".result-tabs").getByRole("tab", { name: "Historial" }).click();
  await eventually(() => app.page.locator(".history-entry").count()).toBe(2);
  expect(await unnamedControls()).toEqual([]);
  // Each history card's button says which run it reopens.
  const reopens = (await app.page.locator(".query-history").ariaSnapshot())
    .split("\n")
    .filter((line) => line.includes("Abrir en nueva pestaña"));
  expect(reopens).toEqual([expect.stringContaining("-- otra vez"), expect.not.stringContaining("-- otra vez")]);

  await app.page.setViewportSize({ width: 900, height: 600 });
  // The toolbar turns to icons once the frame has measured the narrower window.
  await eventually(() =>
    app.page.locator(".toolbar").getByRole("button", { name: "Guardar query" }).textContent(),
  ).toBe("");
  expect(await unnamedControls()).toEqual([]);
  await app.page.getByRole("tab", { name: /clientes/ }).click();
  await app.page.locator(".table-toolbar").getByRole("button", { name: "Editar" }).click();
  expect(await app.page.getByRole("textbox", { name: "nombre" }).count()).toBeGreaterThan(0);
  expect(await unnamedControls()).toEqual([]);
  await app.page.locator(".table-toolbar").getByRole("button", { name: "Add Record" }).click();
  expect(await unnamedControls()).toEqual([]);
  await dialog().getByRole("button", { name: "Cerrar" }).click();
  await app.page.setViewportSize({ width: 1440, height: 900 });
});
