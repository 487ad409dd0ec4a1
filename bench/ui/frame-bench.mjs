// Size of the built UI (raw and gzip), the time from navigation to the first paint of the frame
// in headless Chromium, and to the SQL editor shown. Run by hand after `make build`:
//   node bench/ui/frame-bench.mjs [runs]
// UI_DIST=folder measures another build (an older one, to compare).
import { createServer } from "node:http";
import { mkdtemp, readdir, readFile, rm } from "node:fs/promises";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { extname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { gzipSync } from "node:zlib";

const root = fileURLToPath(new URL("../..", import.meta.url));
const dist = process.env.UI_DIST ?? join(root, "ui/dist");
const { chromium } = createRequire(join(root, "tests/e2e/package.json"))("playwright-core");
const runs = Number(process.argv[2] ?? 15);

async function sizes() {
  const files = await readdir(join(dist, "assets"));
  const rows = [];
  for (const name of files.filter((f) => /\.(js|css)$/.test(f))) {
    const bytes = await readFile(join(dist, "assets", name));
    rows.push({ file: name, raw: bytes.length, gzip: gzipSync(bytes, { level: 9 }).length });
  }
  return rows;
}

const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".png": "image/png" };

/** Serves ui/dist; every /api request fails fast, as with no service running. */
function serve() {
  const server = createServer(async (req, res) => {
    const path = new URL(req.url, "http://x").pathname;
    try {
      const body = await readFile(join(dist, path === "/" ? "index.html" : path));
      res.writeHead(200, { "content-type": types[extname(path) || ".html"] ?? "application/octet-stream" });
      res.end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

const table = await sizes();
console.log("Built UI (bytes):");
for (const row of table)
  console.log(`  ${row.file.padEnd(28)} raw ${String(row.raw).padStart(8)}  gzip ${String(row.gzip).padStart(7)}`);
const js = table.filter((r) => r.file.endsWith(".js"));
const jsRaw = js.reduce((a, r) => a + r.raw, 0);
console.log(
  `  script total: raw ${jsRaw} (${(jsRaw / 1024).toFixed(1)} KiB), gzip ${js.reduce((a, r) => a + r.gzip, 0)}`,
);

const server = await serve();
const url = `http://127.0.0.1:${server.address().port}/`;
const profile = await mkdtemp(join(tmpdir(), "tolvanex-bench-"));
const context = await chromium.launchPersistentContext(profile, {
  executablePath: "/usr/bin/chromium",
  headless: true,
  viewport: { width: 1440, height: 900 },
  args: [
    "--no-sandbox",
    "--disable-gpu",
    "--disable-quic",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
  ],
});
// The first animation frame after the frame's toolbar exists, and after the editor does.
await context.addInitScript(() => {
  const paintOnce = (selector, name) =>
    new MutationObserver((_, observer) => {
      if (!document.querySelector(selector)) return;
      observer.disconnect();
      requestAnimationFrame(() => (window[name] = performance.now()));
    }).observe(document, { childList: true, subtree: true });
  paintOnce(".app-shell .toolbar", "__framePaint");
  paintOnce(".cm-editor", "__editorPaint");
});
const page = context.pages()[0] ?? (await context.newPage());
const framePaint = [];
const editorPaint = [];
const fcp = [];
for (let i = 0; i < runs; i++) {
  await page.goto(`${url}?run=${i}`, { waitUntil: "load" });
  await page.waitForFunction(() => window.__framePaint !== undefined, null, { timeout: 10_000 });
  // A build without the editor never shows one: its time stays NaN.
  await page.waitForFunction(() => window.__editorPaint !== undefined, null, { timeout: 3_000 }).catch(() => {});
  const timing = await page.evaluate(() => ({
    frame: window.__framePaint,
    editor: window.__editorPaint ?? NaN,
    fcp: performance.getEntriesByName("first-contentful-paint")[0]?.startTime ?? NaN,
  }));
  framePaint.push(timing.frame);
  editorPaint.push(timing.editor);
  fcp.push(timing.fcp);
}
await context.close();
await rm(profile, { recursive: true, force: true });
server.close();
const ms = (v) => `${v.toFixed(1)} ms`;
console.log(`Navigation to first paint of the frame, ${runs} runs (cache warm after the first):`);
console.log(
  `  frame rendered (next animation frame): median ${ms(median(framePaint))}, first run ${ms(framePaint[0])}, max ${ms(Math.max(...framePaint))}`,
);
console.log(`  first contentful paint: median ${ms(median(fcp))}`);
console.log(
  `  SQL editor shown (next animation frame): median ${ms(median(editorPaint))}, first run ${ms(editorPaint[0])}`,
);
