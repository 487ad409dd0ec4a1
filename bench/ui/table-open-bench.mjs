// Opening a 100,000-row table in the UI on each engine: the time from the click to the page
// painted (the table node at 100 rows, then 1000-row pages through the pagination bar), beside
// the durationMs the service reports for the same read; and, apart, what the table's row
// count costs, since every page read counts the table. Run through table-open.sh.
import { mkdtemp, rm } from "node:fs/promises";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { call, requireFromService, startService } from "../lib/service.mjs";
import { mariadbBenchTable, postgresBenchTable } from "../lib/tables.mjs";

const root = fileURLToPath(new URL("../..", import.meta.url));
const { chromium } = createRequire(join(root, "tests/e2e/package.json"))("playwright-core");
const pg = requireFromService("pg");
const mysql = requireFromService("mysql2/promise");

const ROWS = 100_000;
const PAGES = Number(process.env.BENCH_PAGES ?? 8);
const env = (name) => process.env[name];
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (value) => `${value.toFixed(1)} ms`;

/** Ten columns of the usual kinds, as in the other page benchmarks. */
const engines = [
  {
    name: "PostgreSQL",
    kind: "postgres",
    prefix: "TOLVANEX_TEST_PG",
    async fill() {
      const client = new pg.Client(this.access());
      await client.connect();
      await client.query(postgresBenchTable("bench_open", ROWS));
      return {
        time: async (sql) => {
          const start = performance.now();
          await client.query(sql);
          return performance.now() - start;
        },
        close: () => client.end(),
      };
    },
  },
  {
    name: "MariaDB",
    kind: "mysql",
    prefix: "TOLVANEX_TEST_MYSQL",
    async fill() {
      const connection = await mysql.createConnection({ ...this.access(), multipleStatements: true });
      await connection.query(mariadbBenchTable("bench_open", ROWS));
      return {
        time: async (sql) => {
          const start = performance.now();
          await connection.query(sql);
          return performance.now() - start;
        },
        close: () => connection.end(),
      };
    },
  },
  {
    name: "SQLite",
    kind: "sqlite",
    // Filled through the service's own session; the count is timed there too.
    async fill(port, id) {
      await call(port, "POST", `/api/connections/${id}/query`, {
        database: "main",
        sql: `CREATE TABLE bench_open AS WITH RECURSIVE g(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM g WHERE n < ${ROWS})
          SELECT n AS id, 'Cliente ' || n AS customer, 'cliente' || n || '@example.com' AS email, n * 1.25 AS amount,
            n % 97 AS quantity, n / 7.0 AS ratio, datetime('now', '-' || n || ' minutes') AS created,
            date('now', '-' || (n % 365) || ' days') AS shipped, n % 2 = 0 AS active, json_object('n', n, 'tag', 'x' || (n % 10)) AS notes
          FROM g`,
      });
      return {
        time: async (sql) =>
          JSON.parse(await call(port, "POST", `/api/connections/${id}/query`, { database: "main", sql })).durationMs,
        close: async () => {},
      };
    },
  },
];
for (const engine of engines) {
  engine.access = () => ({
    host: env(`${engine.prefix}_HOST`),
    port: Number(env(`${engine.prefix}_PORT`)),
    user: env(`${engine.prefix}_USER`),
    password: env(`${engine.prefix}_PASSWORD`),
    database: env(`${engine.prefix}_DATABASE`),
  });
}

const work = await mkdtemp(join(tmpdir(), "tolvanex-table-open-bench-"));
const { port, child } = await startService(work, { distPath: join(root, "ui/dist") });
const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--no-sandbox", "--disable-gpu"] });
try {
  const page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
  const profiles = engines.map((engine) =>
    engine.kind === "sqlite"
      ? { id: "bench-sqlite", name: engine.name, kind: "sqlite", path: join(work, "bench.db"), status: "disconnected" }
      : {
          id: `bench-${engine.kind}`,
          name: engine.name,
          kind: engine.kind,
          host: env(`${engine.prefix}_HOST`),
          port: Number(env(`${engine.prefix}_PORT`)),
          username: env(`${engine.prefix}_USER`),
          status: "disconnected",
        },
  );
  await page.goto(`http://127.0.0.1:${port}/`);
  await page.evaluate((list) => localStorage.setItem("tolvanex-db.connections", JSON.stringify(list)), profiles);
  await page.reload();

  // Resolves with the time from the next click on `selector` to the first frame after the
  // pagination bar shows `pageNumber` of `size` rows again (it leaves while a page loads).
  const clickToPaint = (selector, pageNumber, size) =>
    page.evaluate(
      ({ selector, pageNumber, size }) =>
        new Promise((resolve) => {
          let start = 0;
          let left = false;
          document.addEventListener("click", (event) => event.target.closest(selector) && (start = performance.now()), {
            capture: true,
            once: true,
          });
          const observer = new MutationObserver(() => {
            const bar = document.querySelector(".pagination-bar");
            if (!bar) left = true;
            const shown =
              left &&
              bar &&
              document.querySelector(".page-field")?.value === String(pageNumber) &&
              document.querySelector(".pagination-bar select")?.value === String(size);
            if (!shown) return;
            observer.disconnect();
            requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - start), 0));
          });
          observer.observe(document.querySelector(".content"), { childList: true, subtree: true, attributes: true });
        }),
      { selector, pageNumber, size },
    );
  const serviceMs = async () => Number(/([\d.]+) ms$/.exec(await page.locator(".page-duration").textContent())[1]);

  console.log(
    `Opening a ${ROWS.toLocaleString("en")}-row × 10-column table in the UI (click to page painted; service durationMs):`,
  );
  for (const [index, engine] of engines.entries()) {
    const profile = profiles[index];
    await page.getByRole("button", { name: `Conectar ${engine.name}`, exact: true }).click();
    const dialog = page.getByRole("dialog");
    if (engine.kind !== "sqlite") {
      await dialog.locator('input[type="password"]').fill(env(`${engine.prefix}_PASSWORD`));
      // No secret store here: the password is used, not kept.
      await dialog.getByRole("checkbox").uncheck();
    }
    await dialog.getByRole("button", { name: "Conectar" }).click();
    await dialog.waitFor({ state: "detached" });
    const database = engine.kind === "sqlite" ? "main" : env(`${engine.prefix}_DATABASE`);
    const timer = await engine.fill(port, profile.id);

    const node = page.locator(".connection-node", { has: page.getByText(engine.name, { exact: true }) });
    const databaseNode = node.locator(".database-node", {
      has: page.locator(".database-main", { hasText: new RegExp(`^${database}$`) }),
    });
    await databaseNode.getByTitle("Desplegar base").click();
    await databaseNode.getByTitle("Expandir Tables").click();
    const tableNode = databaseNode.getByTitle("bench_open · clic derecho para acciones");
    await tableNode.waitFor();

    // The table node opens page 1 at 100 rows; the first open warms the service's caches.
    const opens = [];
    const openServices = [];
    for (let run = 0; run <= 3; run++) {
      const painted = clickToPaint(".table-node", 1, 100);
      await tableNode.click();
      const time = await painted;
      if (run === 0) continue;
      opens.push(time);
      openServices.push(await serviceMs());
    }

    // 1000-row pages: the size chosen, then "Página siguiente" page after page.
    await page.locator(".pagination-bar select").selectOption("1000");
    await page.waitForFunction(() => document.querySelector(".pagination-bar select")?.value === "1000");
    const pages = [];
    const pageServices = [];
    for (let next = 2; next <= PAGES + 1; next++) {
      const shown = clickToPaint('[title="Página siguiente"]', next, 1000);
      await page.getByTitle("Página siguiente").click();
      pages.push(await shown);
      pageServices.push(await serviceMs());
    }
    const rowsInDom = await page.locator(".grid-row").count();

    const counts = [];
    const reads = [];
    for (let run = 0; run < 5; run++) {
      counts.push(await timer.time("SELECT count(*) FROM bench_open"));
      reads.push(await timer.time(`SELECT * FROM bench_open ORDER BY id LIMIT 1000 OFFSET ${50_000 + run * 1000}`));
    }
    await timer.close();

    console.log(`  ${engine.name}:`);
    console.log(
      `    open from the tree (100 rows): median ${ms(median(opens))}, max ${ms(Math.max(...opens))}; service ${ms(median(openServices))}`,
    );
    console.log(
      `    next 1000-row page:            median ${ms(median(pages))}, max ${ms(Math.max(...pages))}; service ${ms(median(pageServices))} (${rowsInDom} rows in the DOM)`,
    );
    console.log(
      `    count(*) alone:                median ${ms(median(counts))}; a 1000-row read at offset 50,000 alone ${ms(median(reads))}`,
    );
  }
} finally {
  await browser.close();
  child.kill("SIGTERM");
  await rm(work, { recursive: true, force: true });
}
