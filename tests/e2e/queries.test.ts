// Query tabs against the real service and servers: SQL typed into the editor with schema
// completion, run with Ctrl+Enter, its grid, messages and history.

import { join } from "node:path";
import mysql from "mysql2/promise";
import pg from "pg";
import { beforeAll, beforeEach, describe, expect, it } from "vitest";
import { databaseServer, eventually, openApp, screenshot, useApp, useProfiles } from "./harness";

const pgServer = databaseServer("PG");
const mariaServer = databaseServer("MYSQL");

/** The same small table on both network servers. */
async function createFixtures(): Promise<void> {
  const client = new pg.Client({ ...pgServer, port: Number(pgServer.port) });
  await client.connect();
  await client.query("DROP TABLE IF EXISTS clientes");
  await client.query("CREATE TABLE clientes (id integer PRIMARY KEY, nombre text, alta date)");
  await client.query(
    "INSERT INTO clientes VALUES (1, 'Ana', '2024-01-02'), (2, 'Luis', NULL), (3, 'Eva', '2024-03-04')",
  );
  await client.end();
  const maria = await mysql.createConnection({ ...mariaServer, port: Number(mariaServer.port) });
  await maria.query("DROP TABLE IF EXISTS clientes");
  await maria.query("CREATE TABLE clientes (id int PRIMARY KEY, nombre varchar(40))");
  await maria.query("INSERT INTO clientes VALUES (1, 'Ana'), (2, 'Luis')");
  await maria.end();
}

beforeAll(createFixtures);
const app = useApp();

const profiles = () => [
  {
    id: "pg",
    name: "PG pruebas",
    kind: "postgres",
    host: pgServer.host,
    port: Number(pgServer.port),
    username: pgServer.user,
    status: "disconnected",
  },
  {
    id: "maria",
    name: "MariaDB pruebas",
    kind: "mysql",
    host: mariaServer.host,
    port: Number(mariaServer.port),
    username: mariaServer.user,
    status: "disconnected",
  },
  {
    id: "lite",
    name: "SQLite pruebas",
    kind: "sqlite",
    path: join(app.service.home, "pruebas.db"),
    status: "disconnected",
  },
];

/** The three profiles in storage and in the service, the network ones with their passwords stored. */
beforeEach(async () => {
  await openApp(app);
  await useProfiles(app.page, profiles());
  await app.page.evaluate(
    async ({ passwords }) => {
      for (const [id, username, password] of passwords) {
        await fetch(`/api/connections/${id}/password`, {
          method: "POST",
          headers: { "Content-Type": "application/json" },
          body: JSON.stringify({ username, password }),
        });
      }
    },
    {
      passwords: [
        ["pg", pgServer.user, pgServer.password],
        ["maria", mariaServer.user, mariaServer.password],
      ],
    },
  );
  await app.page.reload();
  await app.page.locator(".cm-content").waitFor();
});

const bar = () => app.page.locator(".query-context-bar");
const resultTab = (name: string) => app.page.locator(".result-tabs").getByRole("tab", { name, exact: true });
const message = () => app.page.locator(".query-message pre");
const activeTab = () => app.page.locator(".tab.query-tab.active .tab-label");
const completions = () => app.page.locator(".cm-tooltip-autocomplete li");

/** Connects the profile from the tree, then puts it and the database on the shown tab. */
async function useProfile(name: string, database?: string): Promise<void> {
  await app.page.locator(".tree").getByText(name, { exact: true }).click();
  await eventually(() => app.page.locator(".connection-row.connected").getByText(name, { exact: true }).count()).toBe(
    1,
  );
  await bar().getByLabel("Conexión").selectOption({ label: name });
  if (database) await bar().getByLabel("Base de datos").selectOption(database);
}

/** Replaces the editor's text without typing it key by key. */
async function setSql(sql: string): Promise<void> {
  await app.page.locator(".cm-content").click();
  await app.page.keyboard.press("Control+A");
  await app.page.keyboard.press("Delete");
  await app.page.keyboard.insertText(sql);
  await app.page.keyboard.press("Escape");
}

async function runWithKeys(): Promise<void> {
  await app.page.locator(".cm-content").press("Control+Enter");
}

/** Waits for the run under way to end. */
async function runEnded(): Promise<void> {
  await eventually(() => bar().locator(".run-inline").textContent()).toBe("Run");
}

describe("the editor", () => {
  it("completes upper-case keywords, the database's tables and a table's columns with their types", async () => {
    await useProfile("PG pruebas", pgServer.database);
    await setSql("");
    await app.page.keyboard.type("sel");
    await eventually(() => completions().locator(".cm-completionLabel").allTextContents()).toContain("SELECT");
    expect(await completions().locator(".cm-completionLabel").allTextContents()).not.toContain("select");
    await app.page.keyboard.press("Escape");

    await app.page.keyboard.type("ect * from clie");
    await eventually(() => completions().locator(".cm-completionLabel").allTextContents()).toContain("clientes");
    await app.page.keyboard.press("Escape");
    await app.page.keyboard.type("ntes where clientes.");
    const column = completions().filter({ has: app.page.locator(".cm-completionLabel", { hasText: /^nombre$/ }) });
    await eventually(() => column.locator(".cm-completionDetail").textContent()).toBe("text");
    await eventually(() => completions().locator(".cm-completionLabel").allTextContents()).toEqual(
      expect.arrayContaining(["id", "nombre", "alta"]),
    );
    // The list's own look, over the editor component's: every entry, the selected first one too.
    const looks = await completions().evaluateAll((entries) =>
      entries.map((entry) => {
        const style = getComputedStyle(entry);
        return { padding: style.padding, fontFamily: style.fontFamily, color: style.color };
      }),
    );
    const monospace = "ui-monospace, SFMono-Regular, Menlo, monospace";
    expect(looks[0]).toEqual({ padding: "5px 9px", fontFamily: monospace, color: "rgb(255, 255, 255)" });
    expect(looks.slice(1)).toContainEqual({ padding: "5px 9px", fontFamily: monospace, color: "rgb(215, 222, 232)" });
    await screenshot(app.page, "queries-completion");
  });

  it("closes the completion list when the statement is run with Ctrl+Enter", async () => {
    await useProfile("SQLite pruebas");
    await setSql("");
    await app.page.keyboard.type("SELECT 1 AS sel");
    await completions().first().waitFor();
    await runWithKeys();
    await runEnded();
    expect(await completions().count()).toBe(0);
    expect(await app.page.locator(".cm-content").innerText()).toBe("SELECT 1 AS sel");
  });
});

describe("focus", () => {
  it("a tab opened with +, picked in the strip or left shown by a close takes the keys in its editor", async () => {
    const editorText = () => app.page.locator(".cm-content").innerText();
    await app.page.locator(".new-tab").click();
    await app.page.keyboard.type("-- nueva ");
    expect(await editorText()).toMatch(/^-- nueva SELECT \*/);

    await app.page.locator(".tab.query-tab", { hasText: "consulta.sql" }).click();
    await app.page.keyboard.type("-- primera ");
    expect(await editorText()).toMatch(/^-- primera SELECT \*\nFROM clientes/);

    await app.page.locator(".tab.query-tab", { hasText: "consulta 2.sql" }).click();
    await app.page.getByRole("button", { name: "Cerrar consulta 2.sql" }).click();
    await app.page.keyboard.type("otra ");
    expect(await editorText()).toMatch(/^-- primera otra SELECT/);
  });
});

describe("focus after a dialog", () => {
  it("saving with Ctrl+S gives the keys back to the editor", async () => {
    await useProfile("PG pruebas", pgServer.database);
    await setSql("SELECT 1");
    await app.page.locator(".cm-content").press("Control+s");
    await app.page.locator(".save-query-modal input").fill("Foco");
    await app.page.keyboard.press("Enter");
    await app.page.locator(".save-query-modal").waitFor({ state: "detached" });
    await app.page.keyboard.type(" AS uno");
    expect(await app.page.locator(".cm-content").innerText()).toBe("SELECT 1 AS uno");
  });
});

describe("running", () => {
  it("Ctrl+Enter runs the tab: the grid, the status and the outcome message", async () => {
    await useProfile("PG pruebas", pgServer.database);
    await setSql("SELECT id, nombre, alta FROM clientes ORDER BY id");
    await runWithKeys();
    await eventually(() => app.page.locator(".result-status").textContent()).toMatch(/^3 filas · \d+(\.\d+)? ms$/);
    expect(await app.page.locator(".results .grid-header-cell").allInnerTexts()).toEqual([
      expect.stringMatching(/^id\s/),
      expect.stringMatching(/^nombre\s/),
      expect.stringMatching(/^alta\s/),
    ]);
    await eventually(() => app.page.locator(".results .grid-row").first().innerText()).toMatch(/^1\s+Ana\s+2024-01-02/);
    expect(await resultTab("Resultados").getAttribute("class")).toBe("active");
    await screenshot(app.page, "queries-result");

    await resultTab("Mensajes").click();
    expect(await message().textContent()).toMatch(
      /^Consulta completada correctamente: 3 filas obtenidas en \d+(\.\d+)? ms\.$/,
    );
    expect(await app.page.locator(".query-message h3").textContent()).toBe("Mensaje de ejecución");
  });

  it("a statement without rows shows its card; MariaDB and SQLite run in their own dialects", async () => {
    await useProfile("MariaDB pruebas", mariaServer.database);
    await setSql("UPDATE clientes SET nombre = nombre WHERE id = 999");
    await runWithKeys();
    await app.page.locator(".query-operation-result.warning").getByText("0 filas afectadas").waitFor();

    await useProfile("SQLite pruebas");
    await setSql("CREATE TABLE IF NOT EXISTS notas (id INTEGER PRIMARY KEY, texto TEXT)");
    await app.page.locator(".toolbar").getByRole("button", { name: "Ejecutar" }).click();
    await runEnded();
    await setSql("INSERT INTO notas (texto) VALUES ('hola')");
    await runWithKeys();
    await app.page.locator(".query-operation-result.success").getByText("1 fila afectada").waitFor();
    expect(await app.page.locator(".result-status").textContent()).toMatch(/^1 filas afectadas · /);
  });

  it("the server's notices follow the outcome in Mensajes, and the error after a failure; the toast keeps the error alone", async () => {
    await useProfile("PG pruebas", pgServer.database);
    await setSql("DO $$ BEGIN RAISE NOTICE 'faltan % filas', 3; END $$;");
    await runWithKeys();
    await app.page.locator(".query-operation-result.warning").waitFor();
    // Out of sight, they are told by a dot on Mensajes.
    const mark = resultTab("Mensajes").locator(".server-mark");
    expect(await mark.count()).toBe(1);
    await screenshot(app.page, "queries-notice-mark");
    await resultTab("Mensajes").click();
    expect(await mark.count()).toBe(0);
    expect(await message().textContent()).toMatch(
      /^Consulta completada correctamente: 0 filas afectadas en \d+(\.\d+)? ms\.\n\nMensajes del servidor:\nNOTICE: faltan 3 filas$/,
    );
    await screenshot(app.page, "queries-notice");

    await setSql("DO $$ BEGIN RAISE NOTICE 'paso 1'; RAISE EXCEPTION 'falló el paso 2'; END $$;");
    await runWithKeys();
    await eventually(() => app.page.locator(".toast.error .toast-text").textContent()).toBe("falló el paso 2");
    expect(await app.page.locator(".query-message.error h3").textContent()).toBe("Error de ejecución");
    expect(await message().textContent()).toBe("Error: falló el paso 2\n\nMensajes del servidor:\nNOTICE: paso 1");
    await screenshot(app.page, "queries-notice-error");
  });

  it("a failing statement: its message, the toast and an error entry that reopens in a new tab", async () => {
    await useProfile("PG pruebas", pgServer.database);
    const sql = "SELECT *\nFROM no_existe";
    await setSql(sql);
    await runWithKeys();
    const toast = app.page.locator(".toast.error");
    await eventually(() => toast.textContent()).toMatch(/no_existe/);
    expect(await resultTab("Mensajes").getAttribute("class")).toBe("active");
    expect(await app.page.locator(".query-message.error h3").textContent()).toBe("Error de ejecución");
    expect(await message().textContent()).toBe(`Error: ${await toast.locator(".toast-text").textContent()}`);

    await resultTab("Historial").click();
    const entry = app.page.locator(".history-entry").first();
    expect(await entry.getAttribute("class")).toBe("history-entry error");
    expect(await entry.locator(".history-where").textContent()).toBe(`PG pruebas · ${pgServer.database}`);
    expect(await entry.locator(".history-when").textContent()).toMatch(/ · Error$/);
    expect(await entry.locator(".history-sql").textContent()).toBe("SELECT * FROM no_existe");
    await screenshot(app.page, "queries-history");

    await entry.getByRole("button", { name: "Abrir en nueva pestaña" }).click();
    expect(await activeTab().textContent()).toBe("consulta 2.sql");
    expect(await app.page.locator(".cm-content").innerText()).toBe(sql);
    expect(await bar().getByLabel("Base de datos").inputValue()).toBe(pgServer.database);
    // The history outlives a reload.
    await app.page.reload();
    await resultTab("Historial").click();
    await eventually(() => app.page.locator(".history-entry").count()).toBe(1);
  });
});

describe("a database that is gone", () => {
  it("stays named on its tab after the list is read again without it, and Run goes to it and fails", async () => {
    const admin = new pg.Client({ ...pgServer, port: Number(pgServer.port) });
    await admin.connect();
    try {
      await admin.query("DROP DATABASE IF EXISTS tolvanex_borrada WITH (FORCE)");
      await admin.query("CREATE DATABASE tolvanex_borrada");
      await useProfile("PG pruebas", "tolvanex_borrada");
      await admin.query("DROP DATABASE tolvanex_borrada WITH (FORCE)");
    } finally {
      await admin.end();
    }
    // "Refrescar" with no table shown connects again: the list comes back without the database.
    await app.page.locator(".toolbar").getByRole("button", { name: "Refrescar" }).click();
    await eventually(() => app.page.locator(".tree").getByText("tolvanex_borrada", { exact: true }).count()).toBe(0);
    const select = bar().getByLabel("Base de datos");
    expect(await select.inputValue()).toBe("tolvanex_borrada");
    expect(await select.evaluate((element: HTMLSelectElement) => element.selectedOptions[0]?.textContent)).toBe(
      "tolvanex_borrada",
    );

    await setSql("SELECT 1");
    await runWithKeys();
    await runEnded();
    await resultTab("Historial").click();
    const entry = app.page.locator(".history-entry").first();
    expect(await entry.getAttribute("class")).toBe("history-entry error");
    expect(await entry.locator(".history-where").textContent()).toBe("PG pruebas · tolvanex_borrada");
  });
});

describe("a large result", () => {
  it("scrolls to its last rows while the grid keeps a bounded number of rows in the page", async () => {
    const total = 200_000;
    await useProfile("PG pruebas", pgServer.database);
    await setSql(`SELECT g AS n, 'fila ' || g AS texto FROM generate_series(1, ${total}) g`);
    await runWithKeys();
    await eventually(() => app.page.locator(".result-status").textContent()).toMatch(/^200[.,\s\u202f]?000 filas · /);
    const drawn = () => app.page.locator(".results .grid-row").count();
    expect(await drawn()).toBeLessThan(100);

    await app.page.locator(".results .result-grid").evaluate((grid) => grid.scrollTo(0, grid.scrollHeight));
    const last = app.page.locator(`.results .grid-row[data-row="${total - 1}"]`);
    await eventually(() => last.count()).toBe(1);
    expect(await last.innerText()).toMatch(new RegExp(`^${total}\\s+fila ${total}$`));
    expect(await drawn()).toBeLessThan(100);
    await screenshot(app.page, "queries-large-result-end");
  });
});

describe("stopping", () => {
  it.each([
    ["PG pruebas", "SELECT pg_sleep(30)", "Stop", pgServer.database],
    ["MariaDB pruebas", "SELECT SLEEP(30)", "Cancelar", mariaServer.database],
    [
      "SQLite pruebas",
      "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT max(x) FROM c",
      "Stop",
      undefined,
    ],
  ])("%s: %s ends with %s, and the tab runs again", async (name, sql, button, database) => {
    await useProfile(name, database);
    await setSql(sql);
    await runWithKeys();
    const stop =
      button === "Stop"
        ? bar().locator(".stop-inline")
        : app.page.locator(".toolbar").getByRole("button", { name: "Cancelar" });
    await eventually(() => stop.isEnabled()).toBe(true);
    await stop.click();

    await eventually(() => message().textContent()).toBe("Error: Consulta cancelada.");
    expect(await app.page.locator(".toast.error .toast-text").textContent()).toBe("Consulta cancelada.");
    await runEnded();
    expect(await stop.isDisabled()).toBe(true);

    await setSql("SELECT 1 AS uno");
    await runWithKeys();
    await runEnded();
    await resultTab("Mensajes").click();
    expect(await message().textContent()).toMatch(/^Consulta completada correctamente: 1 fila obtenida en /);
    await resultTab("Historial").click();
    expect(
      await app.page.locator(".history-entry").evaluateAll((cards) => cards.map((card) => card.className)),
    ).toEqual(["history-entry success", "history-entry error"]);
  });
});

describe("the history cards", () => {
  it.each([
    [1440, 900],
    [900, 650],
  ])(
    "at %i px wide show the outcome of a run whole, under the date when the line is too long",
    async (width, height) => {
      await app.page.setViewportSize({ width, height });
      try {
        await useProfile("SQLite pruebas");
        // Thousands of rows make the line longer than its column.
        await setSql("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 12345) SELECT x FROM c");
        await runWithKeys();
        await runEnded();
        await resultTab("Historial").click();
        const when = app.page.locator(".history-entry").first().locator(".history-when");
        expect(await when.textContent()).toMatch(/ · 12.345 filas · \d+ ms$/);
        const whole = await when.evaluate((line) => {
          const edge = line.getBoundingClientRect().right;
          return (
            Array.from(line.children).every((part) => part.getBoundingClientRect().right <= edge) &&
            line.scrollWidth <= line.clientWidth
          );
        });
        expect(whole).toBe(true);
        await screenshot(app.page, `queries-history-card-${width}`);
      } finally {
        await app.page.setViewportSize({ width: 1440, height: 900 });
      }
    },
  );
});

describe("the smallest window", () => {
  it("keeps the selects' texts whole, cuts the run hint with an ellipsis, and the history cards' button shows its icon on one line", async () => {
    await app.page.setViewportSize({ width: 900, height: 650 });
    try {
      // The hint gives way before the selects: each shows its text whole ("Selecciona conexión",
      // "Selecciona base") beside its icon and arrow.
      const room = await bar()
        .locator("select")
        .evaluateAll((selects) =>
          (selects as HTMLSelectElement[]).map((select) => {
            const style = getComputedStyle(select);
            const context = document.createElement("canvas").getContext("2d")!;
            context.font = style.font;
            const text = context.measureText(select.selectedOptions[0].text).width;
            const inner = select.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
            return inner - text;
          }),
        );
      expect(room.map((free) => free >= 20)).toEqual([true, true]);
      await useProfile("MariaDB pruebas", mariaServer.database);
      const hint = bar().locator(".context-hint");
      const look = await hint.evaluate((node) => {
        const box = node.getBoundingClientRect();
        const edge = node.parentElement!.getBoundingClientRect().right;
        return {
          inside: box.right <= edge,
          cut: node.scrollWidth > node.clientWidth,
          overflow: getComputedStyle(node).textOverflow,
        };
      });
      expect(look).toEqual({ inside: true, cut: true, overflow: "ellipsis" });

      await setSql("SELECT 1 AS uno");
      await runWithKeys();
      await runEnded();
      await resultTab("Historial").click();
      const card = app.page.locator(".history-entry").first();
      const open = card.getByRole("button", { name: "Abrir en nueva pestaña" });
      await eventually(() => open.innerText()).toBe("");
      expect(await open.getAttribute("title")).toBe("Abrir en nueva pestaña");
      const [button, box] = [(await open.boundingBox())!, (await card.boundingBox())!];
      expect(button.height).toBeLessThanOrEqual(32);
      expect(button.x + button.width).toBeLessThanOrEqual(box.x + box.width);
      await screenshot(app.page, "queries-history-narrow");

      await app.page.setViewportSize({ width: 1440, height: 900 });
      await eventually(() => open.innerText()).toBe("Abrir en nueva pestaña");
      expect((await open.boundingBox())!.height).toBeLessThanOrEqual(32);
    } finally {
      await app.page.setViewportSize({ width: 1440, height: 900 });
    }
  });
});
