// A 1,000,000-row × 10-column query on each engine, run by hand through bench/ui/million.sh
// (after building the UI): the service's peak resident memory above idle and its first byte
// and total time, beside psql, mariadb and sqlite3 writing the same rows to /dev/null; then
// the same query run from the UI in headless Chromium: the longest main-thread task while the
// reply loads, the time until the first rows are on screen, and the page's JS heap after it.
// BENCH_PROFILE=prefix writes the page's CPU profile of each run to prefix-id_N.cpuprofile.
import { execFileSync, spawnSync } from "node:child_process";
import { readFileSync, writeFileSync } from "node:fs";
import { request } from "node:http";
import { createRequire } from "node:module";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { call, startService } from "../lib/service.mjs";

const root = fileURLToPath(new URL("../..", import.meta.url));
const { chromium } = createRequire(join(root, "tests/e2e/package.json"))("playwright-core");
const work = process.env.BENCH_DIR;
const ROWS = Number(process.env.BENCH_ROWS ?? 1_000_000);
const env = (name) => process.env[name] ?? "";

const engines = [
  {
    name: "PostgreSQL",
    profile: {
      kind: "postgres",
      host: env("TOLVANEX_TEST_PG_HOST"),
      port: Number(env("TOLVANEX_TEST_PG_PORT")),
      username: env("TOLVANEX_TEST_PG_USER"),
      database: env("TOLVANEX_TEST_PG_DATABASE"),
    },
    password: env("TOLVANEX_TEST_PG_PASSWORD"),
    database: env("TOLVANEX_TEST_PG_DATABASE"),
    sql: `SELECT g AS id, 'cliente ' || g AS cliente, g * 1.25 AS importe, g % 97 AS cantidad, md5(g::text) AS huella,
      DATE '2024-01-01' + (g % 365) AS fecha, g % 2 = 0 AS activo, g / 7.0 AS razon, 'x' || (g % 10) AS etiqueta, NULL::text AS nada
      FROM generate_series(1, ${ROWS}) g`,
    cli(sql) {
      const args = [
        "-h",
        this.profile.host,
        "-p",
        String(this.profile.port),
        "-U",
        this.profile.username,
        "-d",
        this.database,
        "-At",
        "-c",
        sql,
      ];
      return [
        ["psql", "psql", args, { PGPASSWORD: this.password }],
        ["psql (FETCH_COUNT=1000)", "psql", ["-v", "FETCH_COUNT=1000", ...args], { PGPASSWORD: this.password }],
      ];
    },
  },
  {
    name: "MariaDB",
    profile: {
      kind: "mysql",
      host: env("TOLVANEX_TEST_MYSQL_HOST"),
      port: Number(env("TOLVANEX_TEST_MYSQL_PORT")),
      username: env("TOLVANEX_TEST_MYSQL_USER"),
      database: env("TOLVANEX_TEST_MYSQL_DATABASE"),
    },
    password: env("TOLVANEX_TEST_MYSQL_PASSWORD"),
    database: env("TOLVANEX_TEST_MYSQL_DATABASE"),
    sql: `SELECT seq AS id, CONCAT('cliente ', seq) AS cliente, seq * 1.25 AS importe, seq % 97 AS cantidad, MD5(seq) AS huella,
      DATE '2024-01-01' + INTERVAL (seq % 365) DAY AS fecha, seq % 2 = 0 AS activo, seq / 7 AS razon, CONCAT('x', seq % 10) AS etiqueta, NULL AS nada
      FROM seq_1_to_${ROWS}`,
    cli(sql) {
      const args = [
        "-h",
        this.profile.host,
        "-P",
        String(this.profile.port),
        "-u",
        this.profile.username,
        "-N",
        "-B",
        this.database,
        "-e",
        sql,
      ];
      return [
        ["mariadb", "mariadb", args, { MYSQL_PWD: this.password }],
        ["mariadb --quick", "mariadb", ["--quick", ...args], { MYSQL_PWD: this.password }],
      ];
    },
  },
  {
    name: "SQLite",
    profile: { kind: "sqlite", path: join(work, "million.db") },
    password: "",
    database: "main",
    sql: `WITH RECURSIVE g(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM g WHERE n < ${ROWS})
      SELECT n AS id, 'cliente ' || n AS cliente, n * 1.25 AS importe, n % 97 AS cantidad, hex(n * 2654435761) AS huella,
      date('2024-01-01', '+' || (n % 365) || ' days') AS fecha, n % 2 = 0 AS activo, n / 7.0 AS razon, 'x' || (n % 10) AS etiqueta, NULL AS nada
      FROM g`,
    cli(sql) {
      return [["sqlite3", "sqlite3", [this.profile.path, sql], {}]];
    },
  },
];

const mb = (bytes) => `${(bytes / 1048576).toFixed(0)} MB`;
const s = (ms) => `${(ms / 1000).toFixed(2)} s`;

function memory(pid) {
  const status = readFileSync(`/proc/${pid}/status`, "utf8");
  const kib = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, "m").exec(status)[1]) * 1024;
  return { rss: kib("VmRSS"), peak: kib("VmHWM") };
}

/** The query through the service, read as fast as it comes: first byte, total, bytes. */
function timedQuery(port, id, sql, database) {
  return new Promise((resolve, reject) => {
    const body = JSON.stringify({ sql, database });
    const started = performance.now();
    let first = 0;
    let bytes = 0;
    const headers = {
      Host: `127.0.0.1:${port}`,
      "Content-Type": "application/json",
      "Content-Length": Buffer.byteLength(body),
    };
    const req = request(
      { host: "127.0.0.1", port, method: "POST", path: `/api/connections/${id}/query`, headers },
      (res) => {
        res.on("data", (chunk) => {
          first ||= performance.now() - started;
          bytes += chunk.length;
        });
        res.on("end", () => resolve({ status: res.statusCode, first, total: performance.now() - started, bytes }));
      },
    );
    req.on("error", reject);
    req.end(body);
  });
}

function timedCli(program, args, extraEnv) {
  const started = performance.now();
  const run = spawnSync(program, args, {
    env: { ...process.env, ...extraEnv },
    stdio: ["ignore", "ignore", "pipe"],
    maxBuffer: 1 << 20,
  });
  if (run.status !== 0) throw new Error(`${program}: ${run.stderr}`);
  return performance.now() - started;
}

/** In the page: the query run from the editor, with the longest task seen meanwhile. */
async function pageRun(page, sql, marker) {
  await page.locator(".cm-content").click();
  await page.keyboard.press("Control+A");
  await page.keyboard.insertText(sql);
  await page.keyboard.press("Escape");
  await page.evaluate(() => {
    window.benchTasks = [];
    new PerformanceObserver((list) => window.benchTasks.push(...list.getEntries().map((e) => e.duration))).observe({
      type: "longtask",
    });
  });
  const profiler = process.env.BENCH_PROFILE && (await page.context().newCDPSession(page));
  if (profiler) {
    await profiler.send("Profiler.enable");
    await profiler.send("Profiler.start");
  }
  const started = Date.now();
  await page.locator(".query-context-bar").getByRole("button", { name: "Run" }).click();
  await page.locator(".results .grid-header-cell", { hasText: marker }).waitFor({ timeout: 600_000 });
  await page.locator(".results .grid-row").first().waitFor();
  const firstRows = Date.now() - started;
  if (profiler)
    writeFileSync(
      `${process.env.BENCH_PROFILE}-${marker}.cpuprofile`,
      JSON.stringify((await profiler.send("Profiler.stop")).profile),
    );
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("HeapProfiler.collectGarbage");
  const { usedSize } = await cdp.send("Runtime.getHeapUsage");
  const longest = await page.evaluate(() => Math.max(0, ...window.benchTasks));
  return { firstRows, longest, heap: usedSize };
}

const { port, child } = await startService(work, { distPath: join(root, "ui/dist") });
const browser = await chromium.launch({
  executablePath: "/usr/bin/chromium",
  args: ["--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage"],
});
try {
  const page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
  await page.goto(`http://127.0.0.1:${port}/`);
  execFileSync("sqlite3", [engines[2].profile.path, "SELECT 1"]);
  const profiles = engines.map((engine, i) => ({
    id: `e${i}`,
    name: engine.name,
    status: "disconnected",
    ...engine.profile,
  }));
  await page.evaluate((list) => localStorage.setItem("tolvanex-db.connections", JSON.stringify(list)), profiles);
  await page.reload();

  for (const [i, engine] of engines.entries()) {
    const id = `e${i}`;
    console.log(`\n${engine.name}, ${ROWS} rows × 10 columns`);
    await call(port, "POST", "/api/connect", { ...profiles[i], password: engine.password, savePassword: false });
    await timedQuery(port, id, engine.sql.replace(String(ROWS), "1000"), engine.database);
    const idle = memory(child.pid).rss;
    writeFileSync(`/proc/${child.pid}/clear_refs`, "5");
    const reply = await timedQuery(port, id, engine.sql, engine.database);
    const peak = memory(child.pid).peak;
    console.log(
      `  service: first byte ${s(reply.first)}, total ${s(reply.total)}, ${mb(reply.bytes)} of JSON, peak RSS +${mb(peak - idle)} above idle (${mb(idle)})`,
    );
    for (const [label, program, args, extraEnv] of engine.cli(engine.sql)) {
      const ms = timedCli(program, args, extraEnv);
      console.log(`  ${label} to /dev/null: ${s(ms)} (service total ${(reply.total / ms).toFixed(2)}×)`);
    }

    // The page connects through its own connect dialog, the password typed.
    await page.locator(".tree").getByText(engine.name, { exact: true }).click();
    const password = page.locator(".modal input[type=password]");
    const connected = page.locator(".connection-row.connected").getByText(engine.name, { exact: true });
    await Promise.race([password.waitFor().catch(() => undefined), connected.waitFor().catch(() => undefined)]);
    if (await password.isVisible()) {
      // No secret store runs beside the benchmark: the password is used, not saved.
      await password.fill(engine.password);
      await page.locator(".modal input[type=checkbox]").uncheck();
      await password.press("Enter");
    }
    await connected.waitFor().catch(async (error) => {
      await page.screenshot({ path: join(work, "..", "million-connect.png") });
      throw error;
    });
    await page.locator(".query-context-bar").getByLabel("Conexión").selectOption({ label: engine.name });
    if (engine.database !== "main")
      await page.locator(".query-context-bar").getByLabel("Base de datos").selectOption(engine.database);
    // The first column is named after the engine, which tells this grid from the last one.
    const run = await pageRun(page, engine.sql.replace(" AS id,", ` AS id_${i},`), `id_${i}`);
    console.log(
      `  page: first rows on screen ${s(run.firstRows)}, longest main-thread task ${run.longest.toFixed(0)} ms, JS heap after load ${mb(run.heap)}`,
    );
  }
} finally {
  await browser.close();
  child.kill("SIGTERM");
}
