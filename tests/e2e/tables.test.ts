// Table data against the real service and real PostgreSQL, MariaDB and SQLite: the tree's
// database nodes and tables, the table browser (paging, sorting, page filter, refresh),
// record editing, the tables overview, and table administration (new table, empty, truncate,
// drop, the structure statement).

import { beforeAll, describe, expect, it } from "vitest";
import { databaseServer, eventually, screenshot, showProfiles, useApp } from "./harness";

type Kind = "postgres" | "mysql" | "sqlite";

interface Engine {
  kind: Kind;
  profile: Record<string, unknown>;
  password: string;
  database: string;
  /** The type of the text columns. */
  text: string;
}

function network(kind: "postgres" | "mysql", engine: "PG" | "MYSQL", text: string): Engine {
  const server = databaseServer(engine);
  return {
    kind,
    profile: { host: server.host, port: Number(server.port), username: server.user },
    password: server.password,
    database: server.database,
    text,
  };
}

const engines = (): Array<[string, Engine]> => [
  ["PostgreSQL", network("postgres", "PG", "text")],
  ["MariaDB", network("mysql", "MYSQL", "varchar(40)")],
  ["SQLite", { kind: "sqlite", profile: { path: "~/tienda.db" }, password: "", database: "main", text: "text" }],
];

const CITIES = ["Lima", "Quito", "Bogotá"];
const ROWS = 120;

const prompts: string[] = [];
const app = useApp({
  files: ["tienda.db"],
  // Every confirmation prompt (deleting a record) is accepted, and remembered for the checks.
  onDialog: (prompt) => {
    prompts.push(prompt.message());
    void prompt.accept();
  },
});

/** Runs SQL in the profile's session through the service, as a check apart from the table browser. */
async function sql(id: string, database: string, text: string): Promise<unknown[][]> {
  return app.page.evaluate(
    async ({ id, database, text }) => {
      const reply = await fetch(`/api/connections/${encodeURIComponent(id)}/query`, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ sql: text, database }),
      });
      const body = await reply.json();
      if (!reply.ok) throw new Error(body.error);
      return body.rows;
    },
    { id, database, text },
  );
}

const literal = (text: string) => `'${text.replaceAll("'", "''")}'`;

/** e2e_clientes: 120 rows with a key; e2e_bitacora: 3 rows without one. */
async function seed(id: string, engine: Engine): Promise<void> {
  for (const table of ["e2e_clientes", "e2e_bitacora"]) await sql(id, engine.database, `DROP TABLE IF EXISTS ${table}`);
  await sql(
    id,
    engine.database,
    `CREATE TABLE e2e_clientes (id integer PRIMARY KEY, nombre ${engine.text} NOT NULL, ciudad ${engine.text})`,
  );
  const values = Array.from({ length: ROWS }, (_, i) => {
    const n = i + 1;
    return `(${n}, ${literal(`Cliente ${String(n).padStart(3, "0")}`)}, ${literal(CITIES[n % 3])})`;
  });
  await sql(id, engine.database, `INSERT INTO e2e_clientes (id, nombre, ciudad) VALUES ${values.join(", ")}`);
  await sql(id, engine.database, `CREATE TABLE e2e_bitacora (evento ${engine.text})`);
  await sql(id, engine.database, `INSERT INTO e2e_bitacora (evento) VALUES ('alta'), ('baja'), ('cambio')`);
}

/** Replaces the profile list with this one and connects it through the UI. */
async function connectProfile(name: string, engine: Engine): Promise<string> {
  const id = `e2e-${engine.kind}`;
  const profile = { id, name, kind: engine.kind, ...engine.profile, status: "disconnected" };
  await showProfiles(app, [profile]);
  await app.page.getByRole("button", { name: `Conectar ${name}` }).click();
  const dialog = app.page.getByRole("dialog");
  if (engine.kind !== "sqlite")
    await dialog.getByLabel("Contraseña", { exact: true }).and(app.page.locator("input")).fill(engine.password);
  await dialog.getByRole("button", { name: "Conectar" }).click();
  await dialog.waitFor({ state: "detached" });
  return id;
}

const tree = () => app.page.locator(".tree");
const databaseNode = (database: string) =>
  tree().locator(".database-node", {
    has: app.page.locator(".database-main", { hasText: new RegExp(`^${database}$`) }),
  });
const tableNode = (table: string) => tree().getByTitle(`${table} · clic derecho para acciones`);
const grid = () => app.page.locator(".result-grid");
const gridRows = () => grid().locator(".grid-row");
/** The rows in the grid's window (it draws only those in view), as [id, nombre, ciudad] texts. */
const shownRows = () =>
  gridRows().evaluateAll((rows) =>
    rows.map((row) => Array.from(row.querySelectorAll('[role="cell"]')).map((cell) => cell.textContent)),
  );
const rowWithId = (id: number) =>
  gridRows().filter({ has: app.page.locator('[role="cell"]:first-child', { hasText: new RegExp(`^${id}$`) }) });
const counter = () => app.page.locator(".table-counter").textContent();
const pagination = () => app.page.locator(".pagination-bar");
const toolbarButton = (name: string) => app.page.locator(".table-toolbar").getByRole("button", { name, exact: true });
const successToast = () => app.page.locator(".toast.success").textContent();
const dialog = () => app.page.getByRole("dialog");

/** A table's context-menu entry. */
async function tableMenuEntry(table: string, label: string): Promise<void> {
  await tableNode(table).click({ button: "right" });
  await app.page.locator(".table-context-menu").getByRole("menuitem", { name: label, exact: true }).click();
}

/** Empties, truncates or drops a table through its confirmation, typing its name. */
async function confirmTableAction(table: string, entry: string, confirm: string): Promise<void> {
  await tableMenuEntry(table, entry);
  const button = dialog().getByRole("button", { name: confirm });
  await dialog()
    .getByLabel(/^Escribe/)
    .fill(table.toUpperCase());
  expect(await button.isDisabled()).toBe(true);
  await dialog()
    .getByLabel(/^Escribe/)
    .fill(table);
  await button.click();
  await dialog().waitFor({ state: "detached" });
}

/** The statement that lists a table's columns, by engine. */
const structureSql = (engine: Engine, table: string) =>
  ({
    postgres: [
      "SELECT column_name, data_type, is_nullable, column_default",
      "FROM information_schema.columns",
      `WHERE table_schema = 'public' AND table_name = '${table}'`,
      "ORDER BY ordinal_position;",
    ].join("\n"),
    mysql: `SHOW FULL COLUMNS FROM \`${engine.database}\`.\`${table}\`;`,
    sqlite: `PRAGMA table_info('${table}');`,
  })[engine.kind];

/** Opens e2e_clientes from the tree: page 1 of 100 rows, unsorted, its first rows in view. */
async function openClientes(): Promise<void> {
  await tableNode("e2e_clientes").click();
  await eventually(counter).toBe("100 registros en esta página · PK: id");
}

describe.each(engines())("%s", (name, engine) => {
  let id: string;

  beforeAll(async () => {
    id = await connectProfile(`Tienda ${name}`, engine);
    await seed(id, engine);
  });

  it("expands a database, opens a table from the tree, pages, sorts by a header and filters the page", async () => {
    await databaseNode(engine.database).getByTitle("Desplegar base").click();
    await databaseNode(engine.database).getByTitle("Expandir Tables").click();
    await openClientes();
    expect(await app.page.locator(".table-toolbar strong").textContent()).toBe(`${engine.database}.e2e_clientes`);
    expect(await pagination().innerText()).toMatch(/^120 registros\s+Página\s+de 2\s+Filas\s/);
    expect(await tableNode("e2e_clientes").getAttribute("class")).toBe("table-node active");
    await screenshot(app.page, `tables-page-${engine.kind}`);

    await pagination().getByTitle("Página siguiente").click();
    await eventually(counter).toBe("20 registros en esta página · PK: id");
    expect((await shownRows())[0]).toEqual(["101", "Cliente 101", CITIES[101 % 3]]);

    const header = grid().getByRole("columnheader").filter({ hasText: "nombre" });
    await header.click();
    await eventually(async () => (await shownRows())[0]?.[1]).toBe("Cliente 001");
    await header.click();
    await eventually(async () => (await shownRows())[0]?.[1]).toBe("Cliente 120");
    expect(await header.getAttribute("class")).toContain("sorted-column");
    expect(await pagination().locator(".page-field").inputValue()).toBe("1");

    await app.page.getByPlaceholder("Buscar en esta página").fill("quito");
    await eventually(counter).toBe("33 de 100 registros en esta página · PK: id");
    expect(new Set((await shownRows()).map((row) => row[2]))).toEqual(new Set(["Quito"]));
    await screenshot(app.page, `tables-sorted-filtered-${engine.kind}`);
    await app.page.getByPlaceholder("Buscar en esta página").fill("");
  });

  it("edits two cells of one row and saves them in the database", async () => {
    await openClientes();
    await toolbarButton("Editar").click();
    const row = rowWithId(7);
    await row.locator(".cell-input").nth(0).fill("Clienta siete");
    await row.locator(".cell-input").nth(1).fill("Cusco");
    await toolbarButton("Guardar (2)").click();
    await eventually(() => toolbarButton("Editar").count()).toBe(1);
    expect(await sql(id, engine.database, "SELECT nombre, ciudad FROM e2e_clientes WHERE id = 7")).toEqual([
      ["Clienta siete", "Cusco"],
    ]);
    await eventually(async () => (await rowWithId(7).locator('[role="cell"]').allTextContents()).slice(1)).toEqual([
      "Clienta siete",
      "Cusco",
    ]);
  });

  // The save is held by a lock on its row, taken in the editor's own session, while the page changes.
  it.skipIf(engine.kind === "sqlite")("a save answered after a page change leaves the new page on screen", async () => {
    await openClientes();
    await toolbarButton("Editar").click();
    await rowWithId(1).locator(".cell-input").nth(0).fill("Guardada tarde");
    await sql(id, engine.database, "BEGIN");
    await sql(id, engine.database, "SELECT id FROM e2e_clientes WHERE id = 1 FOR UPDATE");
    try {
      await toolbarButton("Guardar (1)").click();
      await eventually(() => toolbarButton("Guardando…").count()).toBe(1);
      await pagination().getByTitle("Página siguiente").click();
      await eventually(counter).toBe("20 registros en esta página · PK: id");
    } finally {
      await sql(id, engine.database, "ROLLBACK");
    }

    await eventually(() => toolbarButton("Guardar").count()).toBe(1);
    expect(await sql(id, engine.database, "SELECT nombre FROM e2e_clientes WHERE id = 1")).toEqual([
      ["Guardada tarde"],
    ]);
    expect(await pagination().locator(".page-field").inputValue()).toBe("2");
    expect(await counter()).toBe("20 registros en esta página · PK: id");
    await toolbarButton("Cancelar").click();
  });

  it("keeps the line breaks of a cell typed into", async () => {
    await sql(id, engine.database, `UPDATE e2e_clientes SET ciudad = ${literal("Av. Sol 1\nPiso 2")} WHERE id = 8`);
    await openClientes();
    await toolbarButton("Editar").click();
    const cell = rowWithId(8).locator(".cell-input").nth(1);
    await cell.click();
    await cell.press("Control+End");
    await app.page.keyboard.type(", Lima");
    await toolbarButton("Guardar (1)").click();
    await eventually(() => toolbarButton("Editar").count()).toBe(1);
    expect(await sql(id, engine.database, "SELECT ciudad FROM e2e_clientes WHERE id = 8")).toEqual([
      ["Av. Sol 1\nPiso 2, Lima"],
    ]);
  });

  it("adds a record through its dialog and deletes one after confirming", async () => {
    await openClientes();
    await toolbarButton("Add Record").click();
    const dialog = app.page.getByRole("dialog");
    await dialog.getByLabel(/^id/).fill("500");
    await dialog.getByLabel(/^nombre/).fill("Cliente nuevo");
    await screenshot(app.page, `tables-add-record-${engine.kind}`);
    await dialog.getByRole("button", { name: "Add Record" }).click();
    await dialog.waitFor({ state: "detached" });
    await eventually(successToast).toBe("Registro agregado");
    expect(await sql(id, engine.database, "SELECT nombre, ciudad FROM e2e_clientes WHERE id = 500")).toEqual([
      ["Cliente nuevo", null],
    ]);

    await rowWithId(9).locator('[role="cell"]').nth(1).click();
    await toolbarButton("Delete Record").click();
    await eventually(successToast).toBe("Registro eliminado");
    expect(prompts.at(-1)).toBe(
      '¿Eliminar el registro seleccionado de e2e_clientes?\n\nClave: {"id":9}\n\nEsta acción no se puede deshacer.',
    );
    const [[left]] = await sql(id, engine.database, "SELECT count(*) FROM e2e_clientes WHERE id = 9");
    expect(Number(left)).toBe(0);
  });

  it("the toolbar's Refrescar reloads the page shown", async () => {
    await openClientes();
    await sql(id, engine.database, "UPDATE e2e_clientes SET nombre = 'Cambiado fuera' WHERE id = 1");
    await app.page.locator(".toolbar").getByRole("button", { name: "Refrescar" }).click();
    await eventually(async () => (await rowWithId(1).locator('[role="cell"]').allTextContents())[1]).toBe(
      "Cambiado fuera",
    );
  });

  it("the tables overview filters, and opens a table on double-click", async () => {
    await databaseNode(engine.database)
      .getByTitle("Clic para mostrar las tablas · doble clic para expandir o contraer")
      .click();
    const overview = app.page.locator(".tables-overview-results");
    await eventually(() => overview.locator("tbody tr").filter({ hasText: "e2e_bitacora" }).count()).toBe(1);
    expect(await app.page.locator(".objects-tab").innerText()).toMatch(/^Objects\s+/);
    const clientes = overview.locator("tbody tr").filter({ hasText: "e2e_clientes" });
    // Rows counted for the small tables of every engine.
    expect(await clientes.locator("td").nth(1).textContent()).toBe("120");
    await screenshot(app.page, `tables-overview-${engine.kind}`);

    await app.page.getByPlaceholder("Buscar tabla").fill("E2E_CLI");
    const footer = app.page.locator(".tables-overview-footer");
    await eventually(() => footer.innerText()).toMatch(/^1 de \d+ tablas/);
    await clientes.dblclick();
    await eventually(() => app.page.locator(".table-tab.active .tab-label").textContent()).toBe("e2e_clientes");
    await eventually(counter).toBe("100 registros en esta página · PK: id");
  });

  // The table's page is held by a lock on the table, taken in the editor's own session.
  it.skipIf(engine.kind === "sqlite")(
    "the overview shown again while a table behind it loads shows its tables",
    async () => {
      const lock = {
        postgres: ["BEGIN", "LOCK TABLE e2e_clientes IN ACCESS EXCLUSIVE MODE"],
        mysql: ["LOCK TABLES e2e_clientes WRITE"],
      }[engine.kind as "postgres" | "mysql"];
      const unlock = engine.kind === "postgres" ? "ROLLBACK" : "UNLOCK TABLES";
      await databaseNode(engine.database)
        .getByTitle("Clic para mostrar las tablas · doble clic para expandir o contraer")
        .click();
      const overview = app.page.locator(".tables-overview-results");
      const clientes = overview.locator("tbody tr").filter({ hasText: "e2e_clientes" });
      await eventually(() => clientes.count()).toBe(1);
      for (const statement of lock) await sql(id, engine.database, statement);
      try {
        await clientes.dblclick();
        await eventually(() => app.page.locator(".table-loading h2").textContent()).toBe(
          `Cargando ${engine.database}.e2e_clientes`,
        );

        await app.page.locator(".objects-tab").click();
        await eventually(() => clientes.count()).toBe(1);
        expect(await app.page.getByRole("heading", { name: "Cargando tablas…" }).count()).toBe(0);
        expect(
          await app.page.locator(".tables-overview-toolbar").getByRole("button", { name: "Refresh" }).isDisabled(),
        ).toBe(false);
        await screenshot(app.page, `tables-overview-behind-loading-${engine.kind}`);
      } finally {
        await sql(id, engine.database, unlock);
      }
      await app.page.locator(".table-tab").filter({ hasText: "e2e_clientes" }).click();
      await eventually(counter).toBe("100 registros en esta página · PK: id");
    },
  );

  it("a table without a primary key refuses editing and deleting", async () => {
    await tableNode("e2e_bitacora").click();
    await eventually(counter).toBe("3 registros en esta página · Solo lectura");
    await gridRows().first().click();
    expect(await toolbarButton("Delete Record").isDisabled()).toBe(true);
    await toolbarButton("Editar").click();
    await eventually(() => app.page.locator(".toast.error").textContent()).toBe(
      "Esta tabla no tiene clave primaria y no puede editarse de forma segura.",
    );
    expect(await grid().locator(".cell-input").count()).toBe(0);
    await app.page.locator(".toast.error").getByRole("button").click();
  });

  it("creates a table from the overview's New Table, with its id key", async () => {
    await sql(id, engine.database, "DROP TABLE IF EXISTS e2e_nueva");
    await databaseNode(engine.database)
      .getByTitle("Clic para mostrar las tablas · doble clic para expandir o contraer")
      .click();
    await app.page.locator(".tables-overview-toolbar").getByRole("button", { name: "New Table" }).click();
    await dialog().getByLabel("Nombre de la tabla").fill("2024_nueva");
    await expect
      .poll(() => dialog().locator(".field-error").textContent())
      .toBe("Usa letras, números y guion bajo; el nombre debe comenzar con una letra o guion bajo.");
    await dialog().getByLabel("Nombre de la tabla").fill(" e2e_nueva ");
    await screenshot(app.page, `admin-new-table-${engine.kind}`);
    await dialog().getByRole("button", { name: "Crear tabla" }).click();
    await dialog().waitFor({ state: "detached" });
    await eventually(successToast).toBe("Tabla e2e_nueva creada");
    const overview = app.page.locator(".tables-overview-results");
    await eventually(() =>
      overview
        .locator("tbody tr")
        .filter({ hasText: /^e2e_nueva/ })
        .count(),
    ).toBe(1);
    await eventually(() => tableNode("e2e_nueva").count()).toBe(1);
    await tableNode("e2e_nueva").click();
    await eventually(counter).toBe("0 registros en esta página · PK: id");
  });

  it("empties and truncates a table open in a tab, which reloads; a drop closes its tab", async () => {
    await tableNode("e2e_bitacora").click();
    await eventually(counter).toBe("3 registros en esta página · Solo lectura");
    await tableMenuEntry("e2e_bitacora", "Empty Table");
    await dialog()
      .getByLabel(/^Escribe/)
      .fill("e2e_bit");
    await screenshot(app.page, `admin-empty-table-${engine.kind}`);
    await dialog().getByRole("button", { name: "Cancelar" }).click();

    await confirmTableAction("e2e_bitacora", "Empty Table", "Vaciar tabla");
    await eventually(successToast).toBe("Tabla vaciada");
    await eventually(counter).toBe("0 registros en esta página · Solo lectura");

    await sql(id, engine.database, "INSERT INTO e2e_bitacora (evento) VALUES ('otra vez')");
    await databaseNode(engine.database)
      .getByTitle("Clic para mostrar las tablas · doble clic para expandir o contraer")
      .click();
    await confirmTableAction("e2e_bitacora", "Truncate Table", "Truncar tabla");
    await eventually(successToast).toBe("Tabla truncada");
    // The tab that was open behind the overview is shown again, reloaded.
    await eventually(() => app.page.locator(".table-tab.active .tab-label").textContent()).toBe("e2e_bitacora");
    await eventually(counter).toBe("0 registros en esta página · Solo lectura");

    await confirmTableAction("e2e_bitacora", "Delete Table", "Eliminar definitivamente");
    await eventually(successToast).toBe("Tabla eliminada");
    expect(await app.page.locator(".table-tab").filter({ hasText: "e2e_bitacora" }).count()).toBe(0);
    expect(await tableNode("e2e_bitacora").count()).toBe(0);
    const overview = app.page.locator(".tables-overview-results");
    await eventually(() => overview.locator("tbody tr").filter({ hasText: "e2e_clientes" }).count()).toBe(1);
    expect(await overview.locator("tbody tr").filter({ hasText: "e2e_bitacora" }).count()).toBe(0);
  });

  it("Ver estructura opens the columns statement in a query tab, and it runs", async () => {
    await tableMenuEntry("e2e_clientes", "Ver estructura");
    await eventually(() => app.page.locator(".cm-content").innerText()).toBe(structureSql(engine, "e2e_clientes"));
    await app.page.locator(".toolbar").getByRole("button", { name: "Ejecutar" }).click();
    const cells = () => grid().locator('[role="cell"]').allTextContents();
    await eventually(async () => {
      const shown = await cells();
      return ["id", "nombre", "ciudad"].filter((column) => !shown.includes(column));
    }).toEqual([]);
    await screenshot(app.page, `admin-structure-${engine.kind}`);
  });
});
