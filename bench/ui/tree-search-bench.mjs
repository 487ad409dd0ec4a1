// The sidebar search over a large tree: 50 profiles × 20 databases × 500 table names, all
// loaded. Times each keystroke in the search box from the key press to the next paint, in
// headless Chromium over the built UI; a stand-in service answers the few requests the tree
// needs. Run by hand after building the UI:
//   node bench/ui/tree-search-bench.mjs
import { createServer } from "node:http";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { extname, join } from "node:path";
import { fileURLToPath } from "node:url";

const root = fileURLToPath(new URL("../..", import.meta.url));
const dist = join(root, "ui/dist");
const { chromium } = createRequire(join(root, "tests/e2e/package.json"))("playwright-core");

const PROFILES = Number(process.env.BENCH_PROFILES ?? 50);
const DATABASES = 20;
const TABLES = 500;
const WORDS = [
  "clientes",
  "pedidos",
  "facturas",
  "productos",
  "inventario",
  "empleados",
  "proveedores",
  "pagos",
  "envíos",
  "categorías",
];
const pad = (n) => String(n).padStart(2, "0");
const profiles = Array.from({ length: PROFILES }, (_, i) => ({
  id: `p${i}`,
  name: `Servidor ${pad(i)}`,
  kind: "postgres",
  host: "db",
  port: 5432,
  status: "disconnected",
}));
const databases = Array.from({ length: DATABASES }, (_, i) => `tienda_${pad(i)}`);
const tables = Array.from({ length: TABLES }, (_, i) => ({
  name: `${WORDS[i % WORDS.length]}_${Math.floor(i / WORDS.length)}`,
}));

const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".png": "image/png" };
const json = (res, body) => res.writeHead(200, { "content-type": "application/json" }).end(JSON.stringify(body));

/** Serves ui/dist, and answers the tree's requests: every profile connects to the same databases. */
function serve() {
  const server = createServer(async (req, res) => {
    const path = new URL(req.url, "http://x").pathname;
    if (path === "/api/app-state") return json(res, { connections: profiles, queries: [] });
    if (path === "/api/sessions") return json(res, { connectionIds: profiles.map((p) => p.id) });
    if (path === "/api/password-status") return json(res, { passwords: {} });
    if (path === "/api/connect") return json(res, { databases });
    if (path.endsWith("/tables")) return json(res, { tables });
    if (path.endsWith("/columns")) return json(res, { schema: {} });
    if (path.startsWith("/api/")) return json(res, {});
    try {
      const body = await readFile(join(dist, path === "/" ? "index.html" : path));
      res.writeHead(200, { "content-type": types[extname(path) || ".html"] ?? "application/octet-stream" }).end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (value) => `${value.toFixed(1)} ms`;

const server = await serve();
const profileDir = await mkdtemp(join(tmpdir(), "tolvanex-search-bench-"));
const context = await chromium.launchPersistentContext(profileDir, {
  executablePath: "/usr/bin/chromium",
  headless: true,
  viewport: { width: 1440, height: 900 },
  args: ["--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking"],
});
try {
  const page = context.pages()[0] ?? (await context.newPage());
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  await page.evaluate((list) => localStorage.setItem("tolvanex-db.connections", JSON.stringify(list)), profiles);
  await page.reload();
  await page
    .locator(".connection-row")
    .nth(PROFILES - 1)
    .waitFor();

  // Connects each profile and opens and closes each of its databases' Tables section once,
  // which loads the names; the tree ends as it started, with the lists in memory. One profile
  // is open at a time, so that the tree drawn meanwhile stays small.
  const loaded = await page.evaluate(async () => {
    const sleep = () => new Promise((resolve) => setTimeout(resolve, 0));
    const until = async (check) => {
      while (!check()) await sleep();
    };
    let lists = 0;
    for (const node of document.querySelectorAll(".connection-node")) {
      node.querySelector(".tree-row").click();
      await until(() => node.querySelector(".connection-row.connected") && node.querySelector(".database-chevron"));
      for (const chevron of [...node.querySelectorAll(".database-chevron")]) {
        chevron.click();
        await sleep();
        const database = chevron.closest(".database-node");
        database.querySelector(".section-toggle").click();
        await until(() => database.querySelector(".table-node"));
        database.querySelector(".section-toggle").click();
        database.querySelector(".database-chevron").click();
        lists++;
      }
      // Connected now: a click folds it.
      node.querySelector(".tree-row").click();
      await sleep();
    }
    return lists;
  });

  // Each keystroke: from the key press to the end of the work it causes (the search, the
  // tree's new render, style and layout), measured by a task queued at the key press that runs
  // once the key's own task is over and forces the layout. Painting is left out: it waits for
  // the display's next frame whatever the work.
  await page.evaluate(() => {
    window.__work = [];
    document.querySelector(".search input").addEventListener("keydown", () => {
      const start = performance.now();
      const channel = new MessageChannel();
      channel.port1.onmessage = () => {
        document.querySelector(".tree").getBoundingClientRect();
        window.__work.push(performance.now() - start);
      };
      channel.port2.postMessage(0);
    });
  });
  const settle = () => page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 50)));
  async function press(key) {
    await page.keyboard.press(key);
    await settle();
    return page.evaluate(() => window.__work.at(-1));
  }

  const box = page.locator(".search input");
  const rowsShown = () => page.locator(".tree .table-node, .tree .database-node, .tree .connection-row").count();
  console.log(
    `Sidebar search, ${PROFILES} profiles × ${DATABASES} databases × ${TABLES} tables (${loaded} lists loaded):`,
  );
  console.log("  per keystroke, key press to its work done (search, render, style, layout):");
  let first = true;
  for (const text of ["clientes_4", "facturas_49", "categorias", "zzz", "a", "servidor 07", "tienda_13"]) {
    await box.click();
    const keys = [];
    for (const key of text) keys.push(await press(key === " " ? "Space" : key));
    const shown = await rowsShown();
    const escapeKey = await press("Escape");
    // The very first key also folds every loaded name once.
    const note = first ? ` (first key, folding every list: ${ms(keys[0])})` : "";
    const timed = first ? keys.slice(1) : keys;
    first = false;
    console.log(
      `  "${text}": median ${ms(median(timed))}, max ${ms(Math.max(...timed))}; ${shown} rows shown;` +
        ` Escape back to the whole tree ${ms(escapeKey)}${note}`,
    );
  }
} finally {
  await context.close();
  server.close();
  await rm(profileDir, { recursive: true, force: true });
}
