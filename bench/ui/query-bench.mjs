// A 1000-row × 10-column query result in the UI: the time from the click on Run to the grid
// painted, beside the durationMs that the service reports for the same run. The real service
// serves the built UI to headless Chromium; the data is a SQLite file, so no server is needed.
// Run by hand after building the UI and the service:
//   node bench/ui/query-bench.mjs [runs]
// UI_DIST=folder serves another build; BENCH_PROFILE=file.cpuprofile records the page's CPU
// profile over the timed runs.
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { call, startService } from "../lib/service.mjs";

const root = fileURLToPath(new URL("../..", import.meta.url));
const { chromium } = createRequire(join(root, "tests/e2e/package.json"))("playwright-core");
const runs = Number(process.argv[2] ?? 10);
const ROWS = 1000;

const work = await mkdtemp(join(tmpdir(), "tolvanex-query-bench-"));
const profile = { id: "bench", name: "Bench", kind: "sqlite", path: join(work, "bench.db"), status: "disconnected" };
const { port, child } = await startService(work, { distPath: process.env.UI_DIST ?? join(root, "ui/dist") });
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// Ten columns of the usual kinds: keys, numbers, texts, dates, a flag, a document.
await call(port, "POST", "/api/connect", { ...profile, password: "", savePassword: false });
await call(port, "POST", "/api/connections/bench/query", {
  database: null,
  sql: `CREATE TABLE filas AS WITH RECURSIVE g(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM g WHERE n < ${ROWS})
    SELECT n AS id, 'Cliente ' || n AS cliente, 'cliente' || n || '@example.com' AS correo, n * 1.25 AS importe,
      n % 97 AS cantidad, n / 7.0 AS razon, datetime('now', '-' || n || ' minutes') AS creado,
      date('now', '-' || (n % 365) || ' days') AS enviado, n % 2 = 0 AS activo, json_object('n', n, 'tag', 'x' || (n % 10)) AS notas
    FROM g`,
});

const browser = await chromium.launch({
  executablePath: "/usr/bin/chromium",
  args: ["--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage"],
});
try {
  const page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
  const url = `http://127.0.0.1:${port}/`;
  await page.goto(url);
  await page.evaluate((list) => localStorage.setItem("tolvanex-db.connections", JSON.stringify(list)), [profile]);
  await page.reload();
  await page.locator(".tree").getByText("Bench", { exact: true }).click();
  await page.locator(".connection-row.connected").waitFor();
  await page.locator(".query-context-bar").getByLabel("Conexión").selectOption({ label: "Bench" });
  await page.locator(".cm-content").waitFor();

  const profiler = process.env.BENCH_PROFILE && (await page.context().newCDPSession(page));
  const clicks = [];
  const replies = [];
  const services = [];
  for (let i = 0; i <= runs; i++) {
    // The first column is named after the run, which tells this run's grid from the last one.
    const marker = `run_${i}`;
    await page.locator(".cm-content").click();
    await page.keyboard.press("Control+A");
    await page.keyboard.insertText(
      `SELECT id AS ${marker}, cliente, correo, importe, cantidad, razon, creado, enviado, activo, notas FROM filas`,
    );
    await page.keyboard.press("Escape");
    const painted = page.evaluate(
      (name) =>
        new Promise((resolve) => {
          // Only this run's timings stay, so the reply found below is this run's.
          performance.clearResourceTimings();
          const button = document.querySelector(".run-inline");
          let start = 0;
          button.addEventListener("click", () => (start = performance.now()), { capture: true, once: true });
          const observer = new MutationObserver(() => {
            const headers = [...document.querySelectorAll(".results .grid-header-cell")];
            if (!headers.some((cell) => cell.textContent.startsWith(name))) return;
            observer.disconnect();
            requestAnimationFrame(() => resolve({ start, paint: performance.now() - start }));
          });
          observer.observe(document.querySelector(".results"), { childList: true, subtree: true });
        }),
      marker,
    );
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(resolve)));
    await page.locator(".run-inline").click();
    const timing = await painted;
    // When the last byte of the reply arrived, from the browser's own timing of it (recorded
    // once the body is read, which may come after the paint).
    const replyEnd = await page.waitForFunction(
      () => performance.getEntriesByType("resource").find((entry) => entry.name.endsWith("/query"))?.responseEnd,
    );
    timing.reply = (await replyEnd.jsonValue()) - timing.start;
    const status = await page.locator(".result-status").textContent();
    const serviceMs = Number(/· ([\d.]+) ms$/.exec(status)[1]);
    if (i === 0) {
      // Warm-up; the profile covers the timed runs only.
      await profiler?.send("Profiler.enable");
      await profiler?.send("Profiler.start");
      continue;
    }
    clicks.push(timing.paint);
    replies.push(timing.reply);
    services.push(serviceMs);
  }
  if (profiler)
    await writeFile(process.env.BENCH_PROFILE, JSON.stringify((await profiler.send("Profiler.stop")).profile));
  const rowsDrawn = await page.locator(".results .grid-row").count();
  const ms = (v) => `${v.toFixed(1)} ms`;
  console.log(`${ROWS}-row × 10-column result, ${runs} runs (SQLite; ${rowsDrawn} rows in the DOM):`);
  console.log(`  Run click to grid painted: median ${ms(median(clicks))}, max ${ms(Math.max(...clicks))}`);
  console.log(`  Run click to reply received:  median ${ms(median(replies))}, max ${ms(Math.max(...replies))}`);
  console.log(`  service durationMs:         median ${ms(median(services))}, max ${ms(Math.max(...services))}`);
} finally {
  await browser.close();
  child.kill("SIGTERM");
  await rm(work, { recursive: true, force: true });
}
