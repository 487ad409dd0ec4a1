// Saved queries from the window against the real service and PostgreSQL: saved with Ctrl+S,
// listed under their database after a reload, reopened and run, updated from the linked tab,
// removed; kept both in the page's storage and in the service's app-state document.

import pg from "pg";
import type { Locator } from "playwright-core";
import { beforeAll, describe, expect, it } from "vitest";
import { databaseServer, eventually, screenshot, useApp } from "./harness";

const pgServer = databaseServer("PG");
const database = pgServer.database;

/** The table "productos" on the PostgreSQL server, before the service starts. */
beforeAll(async () => {
  const client = new pg.Client({ ...pgServer, port: Number(pgServer.port) });
  await client.connect();
  await client.query("DROP TABLE IF EXISTS productos");
  await client.query("CREATE TABLE productos (id integer PRIMARY KEY, nombre text, activo boolean)");
  await client.query("INSERT INTO productos VALUES (1, 'Té', true), (2, 'Café', false), (3, 'Mate', true)");
  await client.end();
});

const profile = {
  id: "pg",
  name: "PG pruebas",
  kind: "postgres",
  host: pgServer.host,
  port: Number(pgServer.port),
  username: pgServer.user,
  status: "disconnected",
};
const app = useApp({ profiles: () => [profile] });

/** The profile's password, stored by the service. */
beforeAll(async () => {
  await app.page.evaluate(
    async ({ username, password }) => {
      await fetch("/api/connections/pg/password", {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ username, password }),
      });
    },
    { username: profile.username, password: pgServer.password },
  );
});

const dialog = () => app.page.getByRole("dialog");
const nameField = () => dialog().getByLabel("Nombre de la consulta");
const activeTab = () => app.page.locator(".tab.query-tab.active .tab-label");
/** The test database's node; the server holds other databases whose names begin alike. */
const node = () =>
  app.page
    .locator(".database-node")
    .filter({ has: app.page.locator(".database-main").getByText(database, { exact: true }) });
const rows = () => node().locator(".saved-query-row");

/** Reloads the page, connects the profile and opens its database's Queries section. */
async function reloadAndOpenQueries(): Promise<void> {
  await app.page.reload();
  await app.page.locator(".cm-content").waitFor();
  await app.page.locator(".tree").getByText("PG pruebas", { exact: true }).click();
  await eventually(() => app.page.locator(".connection-row.connected").count()).toBe(1);
  await node().getByTitle("Desplegar base").click();
  await node().locator(".section-queries").click();
}

async function setSql(sql: string): Promise<void> {
  await app.page.locator(".cm-content").click();
  await app.page.keyboard.press("Control+A");
  await app.page.keyboard.press("Delete");
  await app.page.keyboard.insertText(sql);
  await app.page.keyboard.press("Escape");
}

/** The saved queries as the page stores them and as the service keeps them. */
async function stored(): Promise<{ local: unknown; remote: unknown }> {
  return app.page.evaluate(async () => ({
    local: JSON.parse(localStorage.getItem("tolvanex-db.queries") ?? "null"),
    remote: ((await (await fetch("/api/app-state")).json()) as { queries: unknown }).queries,
  }));
}

describe("saved queries", () => {
  it("save with Ctrl+S, see it under the database after a reload, reopen, update and remove it", async () => {
    await reloadAndOpenQueries();
    await node().getByText("Sin queries guardadas").waitFor();

    // A new tab on the database; Ctrl+S opens the dialog with an empty name.
    await node().getByTitle("Nueva query").click();
    await setSql("SELECT nombre FROM productos WHERE activo ORDER BY id");
    await app.page.locator(".cm-content").press("Control+s");
    await expect.poll(() => nameField().inputValue()).toBe("");
    expect(await dialog().getByRole("button", { name: "Guardar Query" }).isDisabled()).toBe(true);
    await nameField().fill("Productos activos");
    await screenshot(app.page, "saved-queries-save-dialog");
    await nameField().press("Enter");
    await eventually(() => dialog().count()).toBe(0);
    expect(await activeTab().textContent()).toBe("Productos activos.sql");
    expect(await rows().allTextContents()).toEqual(["Productos activos"]);
    const first = await stored();
    expect(first.local).toEqual([
      {
        id: expect.any(String),
        name: "Productos activos",
        connectionId: "pg",
        database,
        sql: "SELECT nombre FROM productos WHERE activo ORDER BY id",
      },
    ]);
    await eventually(async () => (await stored()).remote).toEqual(first.local);

    // After a reload the section lists it again; a row opens a linked tab that runs.
    await reloadAndOpenQueries();
    expect(await rows().allTextContents()).toEqual(["Productos activos"]);
    await rows().getByTitle("Abrir Productos activos").click();
    expect(await activeTab().textContent()).toBe("Productos activos.sql");
    await app.page.locator(".cm-content").press("Control+Enter");
    await eventually(() => app.page.locator(".results .grid-row").allInnerTexts()).toEqual(["Té", "Mate"]);

    // Saving the linked tab updates the same saved query.
    await setSql("SELECT nombre FROM productos WHERE NOT activo");
    await app.page.locator(".cm-content").press("Control+s");
    await dialog().getByRole("heading", { name: "Actualizar Query" }).waitFor();
    expect(await nameField().inputValue()).toBe("Productos activos");
    await nameField().fill("Productos inactivos");
    expect(await dialog().locator(".save-query-note.update").textContent()).toBe(
      "Esta acción actualizará Productos activos con el SQL actual. La versión anterior será reemplazada.",
    );
    await screenshot(app.page, "saved-queries-update-dialog");
    await nameField().press("Enter");
    await eventually(() => rows().allTextContents()).toEqual(["Productos inactivos"]);
    expect(await activeTab().textContent()).toBe("Productos inactivos.sql");
    await eventually(async () => (await stored()).remote).toEqual([
      {
        id: (first.local as { id: string }[])[0].id,
        name: "Productos inactivos",
        connectionId: "pg",
        database,
        sql: "SELECT nombre FROM productos WHERE NOT activo",
      },
    ]);

    // With the page's copy gone, the service's document brings it back.
    await app.page.evaluate(() => localStorage.removeItem("tolvanex-db.queries"));
    await reloadAndOpenQueries();
    expect(await rows().allTextContents()).toEqual(["Productos inactivos"]);

    // A row's name starts under the section heading's text.
    const textLeft = (part: Locator) => part.evaluate((element) => element.getBoundingClientRect().left);
    expect(await textLeft(rows().locator("span"))).toBe(await textLeft(node().locator(".section-queries span")));

    // Removing asks first, then the row and both copies are gone.
    await rows().hover();
    await screenshot(app.page, "saved-queries-section");
    await rows().getByRole("button", { name: "Eliminar Productos inactivos" }).click();
    await dialog().getByText("La consulta “Productos inactivos” se quitará de las consultas guardadas.").waitFor();
    await screenshot(app.page, "saved-queries-delete-dialog");
    await dialog().getByRole("button", { name: "Eliminar Query" }).click();
    await node().getByText("Sin queries guardadas").waitFor();
    await eventually(() => stored()).toEqual({ local: [], remote: [] });
  });

  it("Ctrl+S on a tab without a database only shows why", async () => {
    await app.page.reload();
    await app.page.locator(".cm-content").press("Control+s");
    await app.page
      .locator(".toast")
      .filter({ hasText: "La consulta debe estar asociada a una base de datos." })
      .waitFor();
    expect(await dialog().count()).toBe(0);
  });
});
