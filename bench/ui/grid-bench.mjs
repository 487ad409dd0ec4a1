// The result grid in headless Chromium: a 1000 × 20 table page drawn from its result set to
// painted, page-filter keystrokes over 1000 and 100,000 rows, and a 1,000,000-row result
// scrolled top to bottom in 20 steps. Run by hand (needs ui's node_modules):
//   node bench/ui/grid-bench.mjs [--shots DIR]
import { createServer } from "node:http";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { extname, join } from "node:path";
import { fileURLToPath } from "node:url";

const root = fileURLToPath(new URL("../..", import.meta.url));
const uiRequire = createRequire(join(root, "ui/package.json"));
const { chromium } = createRequire(join(root, "tests/e2e/package.json"))("playwright-core");
const shotsAt = process.argv.indexOf("--shots");
const shots = shotsAt > 0 ? process.argv[shotsAt + 1] : null;

/** Builds the page of bench/ui/grid with the UI's own tool chain and packages. */
async function buildPage(outDir) {
  const { build } = await import(uiRequire.resolve("vite"));
  const { preact } = await import(uiRequire.resolve("@preact/preset-vite"));
  const modules = join(root, "ui/node_modules");
  await build({
    root: join(root, "bench/ui/grid"),
    configFile: false,
    logLevel: "warn",
    plugins: [preact()],
    // The page's own imports resolve to the UI's copies, so that both share one Preact.
    resolve: { alias: [{ find: /^(preact|@preact\/signals|lucide-preact)(\/.*)?$/, replacement: `${modules}/$1$2` }] },
    build: { outDir, emptyOutDir: true },
  });
}

const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css" };

function serve(dir) {
  const server = createServer(async (req, res) => {
    const path = new URL(req.url, "http://x").pathname;
    try {
      const body = await readFile(join(dir, path === "/" ? "index.html" : path));
      res.writeHead(200, { "content-type": types[extname(path) || ".html"] ?? "application/octet-stream" });
      res.end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

const stats = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const ms = (value) => `${value.toFixed(1)} ms`;
  return `median ${ms(sorted[Math.floor(sorted.length / 2)])}, max ${ms(sorted.at(-1))} (${values.length} runs)`;
};

// Runs in the page: makes a result of `rows` × `columns` cells of mixed kinds and installs
// `window.painted()`, which resolves once the next frame has been painted.
function installHelpers() {
  window.makeResult = (rows, columns, table) => {
    const names = Array.from({ length: columns }, (_, c) => `c${c}`);
    const columnTypes = Object.fromEntries(
      names.map((name, c) => [name, ["integer", "text", "numeric", "jsonb", "boolean"][c % 5]]),
    );
    const data = new Array(rows);
    for (let r = 0; r < rows; r++) {
      const row = new Array(columns);
      for (let c = 0; c < columns; c++) {
        const kind = c % 5;
        row[c] =
          kind === 0
            ? r * columns + c
            : kind === 1
              ? `texto ${r} de la columna ${c}`
              : kind === 2
                ? r / 7
                : kind === 3
                  ? r % 3 === 0
                    ? null
                    : { fila: r, etiqueta: `e${c}` }
                  : r % 2 === 0;
      }
      data[r] = row;
    }
    const result = { columns: names, columnTypes, rows: data, durationMs: 1 };
    return table
      ? { ...result, primaryKeys: ["c0"], pagination: { page: 1, pageSize: rows, total: rows, totalPages: 1 } }
      : result;
  };
  window.painted = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
}

const outDir = await mkdtemp(join(tmpdir(), "tolvanex-grid-bench-"));
const profile = await mkdtemp(join(tmpdir(), "tolvanex-grid-profile-"));
await buildPage(outDir);
const server = await serve(outDir);
const context = await chromium.launchPersistentContext(profile, {
  executablePath: "/usr/bin/chromium",
  headless: true,
  viewport: { width: 1440, height: 900 },
  args: [
    "--no-sandbox",
    "--disable-gpu",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
  ],
});
try {
  const page = context.pages()[0] ?? (await context.newPage());
  await page.goto(`http://127.0.0.1:${server.address().port}/`, { waitUntil: "load" });
  await page.evaluate(installHelpers);

  // A 1000 × 20 table page, each run a new result.
  const draws = await page.evaluate(async () => {
    gridBench.setMode("table", "bench.page");
    const times = [];
    for (let run = 0; run < 15; run++) {
      const result = makeResult(1000, 20, true);
      gridBench.showResult(null);
      await painted();
      const start = performance.now();
      gridBench.showResult(result);
      await painted();
      times.push(performance.now() - start);
    }
    return times;
  });
  console.log(`1000 × 20 page drawn: ${stats(draws)}`);
  if (shots) await page.screenshot({ path: join(shots, "grid-table.png") });

  // Filter keystrokes: typing a word one letter at a time, then deleting it.
  for (const rows of [1000, 100_000]) {
    const keys = await page.evaluate(async (rows) => {
      gridBench.showResult(makeResult(rows, 20, true));
      gridBench.setPageFilter("");
      await painted();
      const word = "texto 4";
      const filters = [
        ...Array.from(word, (_, i) => word.slice(0, i + 1)),
        ...Array.from(word, (_, i) => word.slice(0, word.length - i - 1)),
      ];
      const times = [];
      for (const filter of filters) {
        const start = performance.now();
        gridBench.setPageFilter(filter);
        await painted();
        times.push(performance.now() - start);
      }
      return times;
    }, rows);
    console.log(`filter keystroke over ${rows} rows: ${stats(keys)}`);
  }
  if (shots) {
    await page.evaluate(async () => {
      gridBench.showResult(makeResult(1000, 20, true));
      gridBench.setPageFilter("texto 1");
      gridBench.selectRecord(12);
      await painted();
    });
    await page.screenshot({ path: join(shots, "grid-filtered.png") });
  }

  // A 1,000,000-row query result scrolled top to bottom in 20 steps.
  const scroll = await page.evaluate(async () => {
    gridBench.setMode("query");
    gridBench.setPageFilter("");
    gridBench.showResult(makeResult(1_000_000, 10, false));
    await painted();
    const scroller = document.querySelector(".result-grid");
    const times = [];
    for (let step = 1; step <= 20; step++) {
      const start = performance.now();
      scroller.scrollTop = ((scroller.scrollHeight - scroller.clientHeight) * step) / 20;
      await painted();
      times.push(performance.now() - start);
    }
    const last = [...document.querySelectorAll(".grid-row")].at(-1).dataset.row;
    return { times, domRows: document.querySelectorAll(".grid-row").length, last };
  });
  console.log(
    `1,000,000 × 10 scrolled in 20 steps: frame ${stats(scroll.times)}; ${scroll.domRows} rows in the DOM, last row drawn ${scroll.last}`,
  );
  if (shots) await page.screenshot({ path: join(shots, "grid-million-end.png") });
} finally {
  await context.close();
  server.close();
  await rm(outDir, { recursive: true, force: true });
  await rm(profile, { recursive: true, force: true });
}
