// Backups from the window against the real service: the toolbar's Backup button on the
// selected database, the dialog with its target, and the file the service writes.

import { join } from "node:path";
import { beforeAll, describe, expect, it } from "vitest";
import { eventually, reloadApp, screenshot, useApp, type Service } from "./harness";

const profile = (service: Service) => ({
  id: "lite",
  name: "Tienda local",
  kind: "sqlite",
  path: join(service.home, "tienda.db"),
  status: "disconnected",
});
const app = useApp({ profiles: (service) => [profile(service)] });

/** The profile connected, with a table "ventas" of two rows. */
beforeAll(async () => {
  await app.page.evaluate(async (lite) => {
    const post = (path: string, method: string, body: unknown) =>
      fetch(path, { method, headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) });
    await post("/api/connect", "POST", { ...lite, password: "", savePassword: false });
    await post("/api/connections/lite/query", "POST", {
      sql: "CREATE TABLE ventas (id INTEGER PRIMARY KEY, total REAL); INSERT INTO ventas (total) VALUES (10.5), (20);",
      database: "main",
    });
  }, profile(app.service));
  await reloadApp(app.page);
});

const dialog = () => app.page.getByRole("dialog");
const toolbarBackup = () => app.page.locator(".backup-toolbar-button");

describe("the toolbar's Backup button", () => {
  it("asks for a database, then backs up the selected one through the dialog", async () => {
    expect(await toolbarBackup().getAttribute("title")).toBe("Selecciona una base de datos");
    expect(await toolbarBackup().isDisabled()).toBe(true);

    await app.page.locator(".tree").getByText("Tienda local", { exact: true }).click();
    await eventually(() => app.page.locator(".connection-row.connected").count()).toBe(1);
    await app.page.locator(".database-name").getByText("main", { exact: true }).click();
    await eventually(() => toolbarBackup().getAttribute("title")).toBe("Crear backup de main");

    await toolbarBackup().click();
    await dialog().getByText("Confirma la base de datos que se respaldará.").waitFor();
    expect(await dialog().locator(".backup-summary-box strong").allTextContents()).toEqual(["Tienda local", "main"]);
    // Its icon, in a 42 px rounded square, stands left of the heading, level with its top.
    const [badge, heading] = [
      (await dialog().locator(".confirm-badge").boundingBox())!,
      (await dialog().locator("h2").boundingBox())!,
    ];
    expect([badge.width, badge.height, badge.y]).toEqual([42, 42, heading.y]);
    expect(heading.x - (badge.x + badge.width)).toBe(12);
    await screenshot(app.page, "backup-dialog");

    await dialog().getByRole("button", { name: "Crear Backup" }).click();
    await eventually(() => app.page.locator(".toast").filter({ hasText: "Backup realizado" }).count()).toBe(1);
    await eventually(() => dialog().count()).toBe(0);

    const listed = await app.page.evaluate(
      async () =>
        (await (await fetch("/api/connections/lite/databases/main/backups")).json()) as {
          backups: { name: string; size: number }[];
        },
    );
    expect(listed.backups).toHaveLength(1);
    expect(listed.backups[0].name).toMatch(/^main-\d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2}\.sqlite$/);
    expect(listed.backups[0].size).toBeGreaterThan(0);
  });
});

describe("the Backups section", () => {
  it("lists the new file in a row drawn like a saved query's, its delete button faint until hovered", async () => {
    await app.page.locator(".database-name").filter({ hasText: "main" }).locator(".database-chevron").click();
    const row = app.page.locator(".backup-row");
    await eventually(() => row.count()).toBe(1);
    const look = (selector: string) =>
      app.page
        .locator(selector)
        .first()
        .evaluate((element) => {
          const style = getComputedStyle(element);
          return { color: style.color, background: style.backgroundColor, fontSize: style.fontSize };
        });
    const [rowBox, sectionBox] = await Promise.all([
      row.boundingBox(),
      app.page.locator(".backups-section").boundingBox(),
    ]);
    expect(rowBox!.x - sectionBox!.x).toBe(20);
    // Its name starts under the heading's text.
    const textLeft = (selector: string) =>
      app.page
        .locator(selector)
        .first()
        .evaluate((element) => element.getBoundingClientRect().left);
    expect(await textLeft(".backup-row .backup-file span")).toBe(await textLeft(".section-backups span"));

    await row.locator(".backup-file").hover();
    expect(await look(".backup-row")).toEqual({
      color: "rgb(225, 231, 239)",
      background: "rgb(36, 46, 61)",
      fontSize: "11px",
    });
    expect(await look(".backup-row .backup-file")).toMatchObject({ background: "rgba(0, 0, 0, 0)" });
    expect(await look(".backup-row .backup-file span")).toMatchObject({ fontSize: "11px" });
    expect(await look(".backup-row .delete-backup")).toMatchObject({
      color: "rgb(105, 117, 135)",
      background: "rgba(0, 0, 0, 0)",
    });

    await row.locator(".delete-backup").hover();
    expect(await look(".backup-row .delete-backup")).toMatchObject({
      color: "rgb(255, 142, 153)",
      background: "rgb(58, 37, 43)",
    });
    await screenshot(app.page, "backup-row-hovered");
  });

  it("sits in a database node whose SQL button keeps its small text", async () => {
    const sql = app.page.locator(".database-new-query");
    expect(await sql.evaluate((e) => [getComputedStyle(e).fontSize, getComputedStyle(e).height])).toEqual([
      "10px",
      "24px",
    ]);
  });
});

describe("the backup dialog's buttons", () => {
  it("a double Enter on Crear Backup starts the backup and leaves it running; on Stop stops it and starts nothing", async () => {
    // The backup's request is held, so that the dialog stays in its working phase.
    let posts = 0;
    const held: Array<() => void> = [];
    await app.page.route("**/databases/main/backups", async (route) => {
      if (route.request().method() !== "POST") return route.continue();
      posts++;
      await new Promise<void>((resolve) => held.push(resolve));
      await route.abort().catch(() => {});
    });
    try {
      await toolbarBackup().click();
      await dialog().getByRole("button", { name: "Crear Backup" }).focus();
      await app.page.keyboard.press("Enter");
      await app.page.keyboard.press("Enter");
      await dialog().locator(".backup-progress").waitFor();
      await eventually(async () => posts).toBe(1);
      expect(await dialog().getByRole("button", { name: "Stop" }).count()).toBe(1);
      await screenshot(app.page, "backup-double-enter-running");

      await dialog().getByRole("button", { name: "Stop" }).focus();
      await app.page.keyboard.press("Enter");
      await app.page.keyboard.press("Enter");
      await dialog().getByText("Backup detenido. No se conservó ningún archivo incompleto.").waitFor();
      expect(await dialog().getByRole("button", { name: "Reintentar" }).count()).toBe(1);
      expect(posts).toBe(1);
      // The focus stays in the dialog: Tab goes on from its box.
      expect(await app.page.evaluate(() => document.activeElement?.getAttribute("role"))).toBe("dialog");
      await dialog().getByRole("button", { name: "Cancelar" }).click();
    } finally {
      for (const release of held) release();
      await app.page.unroute("**/databases/main/backups");
    }
  });
});

describe("the Backups section's faint buttons", () => {
  const opacity = (selector: string) =>
    app.page
      .locator(selector)
      .first()
      .evaluate((element) => getComputedStyle(element).opacity);

  it("stay hidden while disabled by a running backup", async () => {
    // The backup's request is held, so that the dialog stays in its working phase.
    let release = () => {};
    await app.page.route("**/databases/main/backups", async (route) => {
      if (route.request().method() !== "POST") return route.continue();
      await new Promise<void>((resolve) => (release = resolve));
      await route.abort().catch(() => {});
    });
    try {
      await toolbarBackup().click();
      await dialog().getByRole("button", { name: "Crear Backup" }).click();
      await dialog().locator(".backup-progress").waitFor();
      expect(await app.page.locator(".backup-row .delete-backup").isDisabled()).toBe(true);
      expect([await opacity(".backup-row .delete-backup"), await opacity(".backup-row .restore-backup")]).toEqual([
        "0",
        "0",
      ]);
      await screenshot(app.page, "backup-running-row");
      await dialog().getByRole("button", { name: "Stop" }).click();
      await dialog().getByRole("button", { name: "Cancelar" }).click();
    } finally {
      release();
      await app.page.unroute("**/databases/main/backups");
    }
  });

  it("of a disconnected profile: restore hidden until its row is hovered, then drawn disabled; the add button stays faint", async () => {
    await app.page.evaluate(() => fetch("/api/connections/lite", { method: "DELETE" }));
    await eventually(() => app.page.locator(".connection-row.disconnected").count()).toBe(1);
    const row = app.page.locator(".backup-row").first();
    expect(await row.locator(".restore-backup").isDisabled()).toBe(true);
    expect(await opacity(".backup-row .restore-backup")).toBe("0");

    await row.locator(".backup-file").hover();
    expect([await opacity(".backup-row .restore-backup"), await opacity(".backup-row .delete-backup")]).toEqual([
      "0.55",
      "1",
    ]);
    await screenshot(app.page, "backup-row-disconnected-hovered");

    expect(await app.page.locator(".section-add").isDisabled()).toBe(true);
    await app.page.locator(".section-backups").hover();
    expect(await opacity(".section-add")).toBe("0.55");
  });
});
