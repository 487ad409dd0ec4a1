import type { Locator, Page } from "playwright-core";
import { expect, it } from "vitest";
import { connectSqlite, openApp, reloadApp, screenshot, useApp } from "./harness";

const app = useApp();

/** Drags a resizer from its middle to the given x or y; the other coordinate stays. */
async function dragResizer(page: Page, resizer: Locator, to: { x?: number; y?: number }) {
  const box = (await resizer.boundingBox())!;
  const from = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(to.x ?? from.x, to.y ?? from.y, { steps: 5 });
  await page.mouse.up();
}

it("the first start shows the frame with nothing selected", async () => {
  const { page } = app;
  await openApp(app);
  await expect.poll(() => page.locator(".panel-title").textContent()).toBe("CONEXIONES");
  await expect.poll(() => page.locator(".footer").innerText()).toMatch(/^Sin conexión\s+Tolvanex_DB 0\.11\.3$/);
  await page.locator(".results").getByText("Selecciona una conexión").waitFor();

  const toolbar = page.locator(".toolbar");
  expect(await toolbar.getByRole("button", { name: "Ejecutar" }).isDisabled()).toBe(true);
  expect(await toolbar.getByRole("button", { name: "Nueva Query" }).isEnabled()).toBe(true);
  expect(
    await page.getByRole("img", { name: "Tolvanex Systems" }).evaluate((img: HTMLImageElement) => img.naturalWidth),
  ).toBeGreaterThan(0);
  await screenshot(page, "frame-first-start");
});

it("the first start lists the default profile in the sidebar", async () => {
  const { page } = app;
  await openApp(app);
  await page.locator(".tree").getByText("SQLite local").waitFor();
});

it("the sidebar resizer drags, clamps, and its width survives a reload", async () => {
  const { page } = app;
  await openApp(app);
  const sidebar = page.locator(".sidebar");
  const resizer = page.getByRole("separator", { name: "Cambiar ancho del explorador" });
  const width = async () => (await sidebar.boundingBox())!.width;
  expect(await width()).toBe(260);

  const dragTo = (x: number) => dragResizer(page, resizer, { x });

  await dragTo(100);
  expect(await width()).toBe(220);
  await dragTo(431);
  expect(await width()).toBe(431);
  expect(await page.evaluate(() => localStorage.getItem("tolvanex-db.sidebar-width"))).toBe("431");

  await reloadApp(page);
  expect(await width()).toBe(431);
  await screenshot(page, "frame-wide-sidebar");

  await resizer.dblclick();
  expect(await width()).toBe(260);
  expect(await page.evaluate(() => localStorage.getItem("tolvanex-db.sidebar-width"))).toBe("260");
});

it("the results resizer follows the pointer within its limits and a double click restores 300 px", async () => {
  const { page } = app;
  await openApp(app);
  const results = page.locator(".results");
  const resizer = page.getByRole("separator", { name: "Cambiar altura de los resultados" });
  const height = async () => (await results.boundingBox())!.height;
  expect(await height()).toBe(300);

  const dragTo = (y: number) => dragResizer(page, resizer, { y });

  // The content region spans y = 56 to 875 (819 px): at most 819 − 249 = 570 px of results.
  await dragTo(300);
  expect(await height()).toBe(875 - 300 - 39);
  await dragTo(0);
  expect(await height()).toBe(570);
  await dragTo(899);
  expect(await height()).toBe(120);
  expect(await page.evaluate(() => localStorage.getItem("tolvanex-db.results-height"))).toBe("120");

  await resizer.dblclick();
  expect(await height()).toBe(300);
  expect(await page.evaluate(() => localStorage.getItem("tolvanex-db.results-height"))).toBe("300");
});

it("a tab opened beyond the strip's edge is scrolled into view, and the + entry stays at its right end", async () => {
  const { page } = app;
  await page.setViewportSize({ width: 900, height: 700 });
  try {
    await openApp(app);
    const strip = page.locator(".tabs");
    const plus = page.getByTitle("Nueva consulta");
    for (let i = 0; i < 10; i++) await plus.click();
    const within = async (box: { x: number; width: number } | null) => {
      const edges = (await strip.boundingBox())!;
      return box !== null && box.x >= edges.x && box.x + box.width <= edges.x + edges.width + 0.5;
    };
    const active = page.locator(".tab.active");
    await expect.poll(() => active.innerText()).toContain("consulta 11.sql");
    await expect.poll(async () => within(await active.boundingBox())).toBe(true);
    const tab = (await active.boundingBox())!;
    const entry = (await plus.boundingBox())!;
    expect(await within(entry)).toBe(true);
    // The pinned + entry covers no part of the tab that was scrolled to.
    expect(tab.x + tab.width).toBeLessThanOrEqual(entry.x + 0.5);
    await screenshot(page, "frame-many-tabs");
  } finally {
    await page.setViewportSize({ width: 1440, height: 900 });
  }
});

it("a dialog's field takes the accent border while it has the focus, and gives it back", async () => {
  const { page } = app;
  await openApp(app);
  await page.locator(".toolbar").getByRole("button", { name: "Nueva conexión" }).click();
  const dialog = page.getByRole("dialog");
  const border = (label: string) =>
    dialog
      .getByLabel(label, { exact: true })
      .and(page.locator("input"))
      .evaluate((input) => getComputedStyle(input).borderColor);
  const accent = "rgb(75, 132, 235)";
  const grey = "rgb(57, 64, 76)";
  // "Nombre" has the focus on opening.
  expect([await border("Nombre"), await border("Host")]).toEqual([accent, grey]);
  await dialog.getByLabel("Host", { exact: true }).focus();
  expect([await border("Nombre"), await border("Host")]).toEqual([grey, accent]);
  await screenshot(page, "frame-dialog-focused-field");
  await dialog.getByRole("button", { name: "Cancelar" }).click();
});

it("an empty field's sample text is dimmed, unlike a value", async () => {
  const { page } = app;
  await openApp(app);
  await page.locator(".toolbar").getByRole("button", { name: "Nueva conexión" }).click();
  const dialog = page.getByRole("dialog");
  const colours = (label: string) =>
    dialog
      .getByLabel(label, { exact: true })
      .and(page.locator("input"))
      .evaluate((input) => [getComputedStyle(input).color, getComputedStyle(input, "::placeholder").color]);
  const value = "rgb(226, 232, 240)";
  const sample = "rgb(118, 129, 149)";
  // "Base de datos" is empty, with "Opcional" as its sample; "Host" holds a value.
  expect(await dialog.getByLabel("Base de datos", { exact: true }).getAttribute("placeholder")).toBe("Opcional");
  expect(await colours("Base de datos")).toEqual([value, sample]);
  expect((await colours("Host"))[0]).toBe(value);
  await dialog.getByRole("button", { name: "Cancelar" }).click();
});

it("in a window too narrow for the toolbar's labels, its command buttons show icons titled with their labels", async () => {
  const { page } = app;
  const commands = ["Ejecutar", "Cancelar", "Guardar query", "Backup", "Refrescar"];
  const toolbar = page.locator(".toolbar");
  await page.setViewportSize({ width: 900, height: 700 });
  try {
    await openApp(app);
    for (const name of commands) {
      const button = toolbar.getByRole("button", { name, exact: true });
      expect(await button.innerText()).toBe("");
      const box = (await button.boundingBox())!;
      expect(box.x + box.width).toBeLessThanOrEqual(900);
    }
    expect(await toolbar.getByRole("button", { name: "Guardar query" }).getAttribute("title")).toBe("Guardar query");
    // The backup button keeps its own tooltip.
    expect(await toolbar.getByRole("button", { name: "Backup" }).getAttribute("title")).toBe(
      "Selecciona una base de datos",
    );
    await screenshot(page, "frame-narrow-toolbar");

    await page.setViewportSize({ width: 1440, height: 900 });
    // The width query reports its change on a later frame.
    for (const name of commands) {
      await expect.poll(() => toolbar.getByRole("button", { name, exact: true }).innerText()).toBe(name);
    }
    // No tooltip once the labels show (an empty title shows none).
    expect((await toolbar.getByRole("button", { name: "Guardar query" }).getAttribute("title")) ?? "").toBe("");
  } finally {
    await page.setViewportSize({ width: 1440, height: 900 });
  }
});

it("in a narrow window the table toolbar's buttons show their icons, so the table's name and the row counter stay in view", async () => {
  const { page } = app;
  await connectSqlite(
    app,
    { id: "e2e-frame", name: "Frame SQLite", path: "~/frame.db" },
    "CREATE TABLE pedidos (id INTEGER PRIMARY KEY, cliente TEXT); INSERT INTO pedidos VALUES (1, 'Ana'), (2, 'Luis');",
  );
  await page.getByTitle("pedidos · clic derecho para acciones").click();

  const toolbar = page.locator(".table-toolbar");
  const label = toolbar.locator("strong");
  const counter = toolbar.locator(".table-counter");
  /** The element lies whole inside the toolbar and its text is not cut. */
  const whole = (element: typeof label) =>
    element.evaluate((node) => {
      const bar = node.parentElement!.getBoundingClientRect();
      const box = node.getBoundingClientRect();
      return box.left >= bar.left && box.right <= bar.right && node.scrollWidth <= node.clientWidth;
    });
  const commands = ["Add Record", "Delete Record", "Actualizar", "Editar"];
  await page.setViewportSize({ width: 900, height: 700 });
  try {
    await expect.poll(() => counter.textContent()).toBe("2 registros en esta página · PK: id");
    expect(await label.textContent()).toBe("main.pedidos");
    expect(await whole(label)).toBe(true);
    expect(await whole(counter)).toBe(true);
    // Editing with a filter needs the most room: the name may shorten, the counter stays whole.
    await toolbar.getByRole("button", { name: "Editar", exact: true }).click();
    await page.locator(".cell-input").first().fill("Ana María");
    await page.getByPlaceholder("Buscar en esta página").fill("a");
    await expect.poll(() => counter.textContent()).toBe("1 de 2 registros en esta página · PK: id");
    for (const name of ["Add Record", "Delete Record", "Actualizar", "Guardar (1)", "Cancelar"]) {
      const button = toolbar.getByRole("button", { name, exact: true });
      expect(await button.innerText()).toBe("");
      expect(await button.getAttribute("title")).toBe(name);
    }
    expect(await whole(counter)).toBe(true);
    await screenshot(page, "frame-narrow-table-toolbar");

    await toolbar.getByRole("button", { name: "Cancelar", exact: true }).click();
    await page.getByPlaceholder("Buscar en esta página").fill("");
    await page.setViewportSize({ width: 1440, height: 900 });
    await expect.poll(() => toolbar.getByRole("button", { name: "Editar", exact: true }).innerText()).toBe("Editar");
    for (const name of commands)
      expect(await toolbar.getByRole("button", { name, exact: true }).innerText()).toBe(name);
    expect(await whole(label)).toBe(true);
    expect(await whole(counter)).toBe(true);
  } finally {
    await page.setViewportSize({ width: 1440, height: 900 });
  }
});

it("in a narrow window the tables overview's buttons show their icons, so its filter box stays inside the toolbar", async () => {
  const { page } = app;
  await openApp(app);
  // The profile and its table "pedidos" from the test before.
  await page.locator(".tree-row", { hasText: "Frame SQLite" }).click();
  const database = page.locator(".tree .database-node", { has: page.locator(".database-main", { hasText: /^main$/ }) });
  await database.getByTitle("Desplegar base").click();
  await database.locator(".section-main").click();
  const toolbar = page.locator(".tables-overview-toolbar");
  await page.locator(".tables-overview-results tbody tr").first().waitFor();
  const inside = (selector: string) =>
    toolbar.locator(selector).evaluate((node) => {
      const bar = node.closest(".tables-overview-toolbar")!.getBoundingClientRect();
      const box = node.getBoundingClientRect();
      return box.left >= bar.left && box.right <= bar.right - 14;
    });
  const commands = ["New Table", "Delete Table", "Refresh"];
  await page.setViewportSize({ width: 900, height: 700 });
  try {
    for (const name of commands) {
      const button = toolbar.getByRole("button", { name, exact: true });
      await expect.poll(() => button.innerText()).toBe("");
      expect(await button.getAttribute("title")).toBe(name);
    }
    expect(await inside(".search")).toBe(true);
    expect(
      await toolbar.locator(".search").evaluate((box) => box.getBoundingClientRect().width),
    ).toBeGreaterThanOrEqual(120);
    await screenshot(page, "frame-narrow-overview-toolbar");

    await page.setViewportSize({ width: 1440, height: 900 });
    for (const name of commands) {
      await expect.poll(() => toolbar.getByRole("button", { name, exact: true }).innerText()).toBe(name);
    }
    expect(await inside(".search")).toBe(true);
  } finally {
    await page.setViewportSize({ width: 1440, height: 900 });
  }
});
