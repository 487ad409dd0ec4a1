// Both CSV exports of the table menu, downloaded by Chromium from the real service with a
// SQLite table of 1500 rows: the first 1000 rows as a file made by the page, and the whole
// table streamed by the service, both with the same bytes for the same rows; and the page kept
// when the session has ended.

import { readFile } from "node:fs/promises";
import type { Download } from "playwright-core";
import { beforeAll, expect, it } from "vitest";
import { connectSqlite, screenshot, useApp } from "./harness";

const ROWS = 1500;
const TABLE = "reseñas";
const PROFILE = { id: "e2e-csv", name: "Reseñas SQLite", path: "~/resenas.db" };

const app = useApp();

beforeAll(async () => {
  // Row 1 holds the awkward values; the others are plain. Inserted backwards: files follow the key.
  await connectSqlite(
    app,
    PROFILE,
    `CREATE TABLE "${TABLE}" (id INTEGER PRIMARY KEY, "texto, ""libre""" TEXT, nota TEXT, puntos REAL);
    INSERT INTO "${TABLE}" WITH RECURSIVE c(x) AS (SELECT ${ROWS} UNION ALL SELECT x - 1 FROM c WHERE x > 2)
      SELECT x, 'fila ' || x, NULL, x / 2.0 FROM c;
    INSERT INTO "${TABLE}" VALUES (1, 'Muy bueno, "excelente"', 'línea 1
línea 2', NULL);`,
  );
});

/** Chooses `entry` in the table's menu and waits for the file it downloads. */
async function exportFrom(entry: string): Promise<{ download: Download; bytes: Buffer }> {
  await app.page.getByTitle(`${TABLE} · clic derecho para acciones`).click({ button: "right" });
  await screenshot(app.page, "csv-table-menu");
  const [download] = await Promise.all([
    app.page.waitForEvent("download"),
    app.page.getByRole("menuitem", { name: entry }).click(),
  ]);
  return { download, bytes: await readFile((await download.path())!) };
}

const expectedRecords = (count: number) => [
  `"id","texto, ""libre""","nota","puntos"`,
  `"1","Muy bueno, ""excelente""","línea 1\nlínea 2",`,
  ...Array.from({ length: count - 1 }, (_, i) => `"${i + 2}","fila ${i + 2}",,"${(i + 2) / 2}"`),
];

it("Exportar CSV (máx. 1000) offers the first 1000 rows and counts them", async () => {
  const { download, bytes } = await exportFrom("Exportar CSV (máx. 1000)");
  expect(download.suggestedFilename()).toBe(`main-${TABLE}.csv`);
  expect([...bytes.subarray(0, 3)]).toEqual([0xef, 0xbb, 0xbf]);
  expect(bytes.subarray(3).toString("utf8")).toBe(expectedRecords(1000).join("\n"));
  const thousand = await app.page.evaluate(() => (1000).toLocaleString());
  await expect.poll(() => app.page.locator(".toast.success").textContent()).toBe(`CSV generado: ${thousand} registros`);
});

it("Exportar CSV completo downloads every row from the service while the page stays", async () => {
  const { download, bytes } = await exportFrom("Exportar CSV completo");
  expect(download.suggestedFilename()).toBe(`main-${TABLE}.csv`);
  expect([...bytes.subarray(0, 3)]).toEqual([0xef, 0xbb, 0xbf]);
  expect(bytes.subarray(3).toString("utf8")).toBe(expectedRecords(ROWS).join("\n"));
  expect(app.page.url()).toBe(`${app.service.url}/`);
  await expect(app.page.locator(".app-shell").isVisible()).resolves.toBe(true);
});

it("with the session ended, Exportar CSV completo says so and the page stays", async () => {
  await app.page.evaluate((id) => fetch(`/api/connections/${id}`, { method: "DELETE" }), PROFILE.id);
  await app.page.getByTitle(`${TABLE} · clic derecho para acciones`).click({ button: "right" });
  await app.page.getByRole("menuitem", { name: "Exportar CSV completo" }).click();
  await expect
    .poll(() => app.page.locator(".toast.error").textContent())
    .toBe("La conexión no está activa. Vuelve a conectarla antes de exportar la tabla.");
  expect(app.page.url()).toBe(`${app.service.url}/`);
});
