// End-to-end harness: the real private service on a free loopback port with a private home,
// and Debian's Chromium (headless, fresh profile) showing the UI that the service serves.

import { spawn, type ChildProcess } from "node:child_process";
import { existsSync } from "node:fs";
import { mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium, type BrowserContext, type Dialog, type Page } from "playwright-core";
import { afterAll, beforeAll, expect } from "vitest";

export const ROOT = fileURLToPath(new URL("../..", import.meta.url));

const APP_RESOURCES = join(ROOT, "build/Tolvanex_DB/Resources/resources");
const READY_WAIT_MS = 20_000;
/** Another program may take the free port before the service binds it: try a new one. */
const START_ATTEMPTS = 3;

function sleep(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

/** The service as assembled in the app folder (with its own runtime), else the plain bundle. */
function serviceCommand(): { node: string; script: string } {
  const appScript = join(APP_RESOURCES, "server.bundle.cjs");
  const appNode = join(APP_RESOURCES, "runtime/bin/node");
  if (existsSync(appScript) && existsSync(appNode)) return { node: appNode, script: appScript };
  const script = join(ROOT, "service/dist/server.bundle.cjs");
  if (!existsSync(script)) throw new Error(`No service bundle: run "make build" first (${script})`);
  return { node: process.execPath, script };
}

function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = createServer().listen(0, "127.0.0.1", () => {
      const address = server.address();
      server.close(() =>
        typeof address === "object" && address ? resolve(address.port) : reject(new Error("no port")),
      );
    });
    server.on("error", reject);
  });
}

async function serviceAnswers(url: string): Promise<boolean> {
  try {
    const reply = await fetch(`${url}/api/sessions`, { signal: AbortSignal.timeout(1000) });
    return reply.status < 500;
  } catch {
    return false;
  }
}

export interface Service {
  /** Where the service answers and serves the UI: "http://127.0.0.1:{port}". */
  url: string;
  /** The private home of this run: HOME, with XDG_DATA_HOME and XDG_STATE_HOME inside. */
  home: string;
  /** The service's private folder (app state, backups, known hosts). */
  dataDir: string;
  /** Output of the service, for failure messages. */
  log(): string;
  stop(): Promise<void>;
}

/** Starts the service on a free port with a private home, so that runs never share one. */
export async function startService(options: { home?: string; env?: Record<string, string> } = {}): Promise<Service> {
  const home = options.home ?? (await mkdtemp(join(tmpdir(), "tolvanex-e2e-")));
  const dataHome = join(home, ".local/share");
  const stateHome = join(home, ".local/state");
  await mkdir(dataHome, { recursive: true });
  await mkdir(stateHome, { recursive: true });
  const { node, script } = serviceCommand();

  let output = "";
  for (let attempt = 1; attempt <= START_ATTEMPTS; attempt++) {
    const port = await freePort();
    const url = `http://127.0.0.1:${port}`;
    const child = spawn(node, [script], {
      env: {
        ...process.env,
        HOME: home,
        XDG_DATA_HOME: dataHome,
        XDG_STATE_HOME: stateHome,
        TOLVANEX_PORT: String(port),
        TOLVANEX_DIST_PATH: join(ROOT, "ui/dist"),
        ...options.env,
      },
      stdio: ["ignore", "pipe", "pipe"],
    });
    child.stdout!.on("data", (chunk) => (output += chunk));
    child.stderr!.on("data", (chunk) => (output += chunk));
    if (await becomesReady(child, url)) {
      return {
        url,
        home,
        dataDir: join(dataHome, "com.tolvanex.db"),
        log: () => output,
        stop: async () => {
          await stopChild(child);
          if (!options.home) await rm(home, { recursive: true, force: true });
        },
      };
    }
    await stopChild(child);
  }
  throw new Error(`The service did not start:\n${output}`);
}

/** True once the child answers HTTP; false when it exits or stays silent too long. */
async function becomesReady(child: ChildProcess, url: string): Promise<boolean> {
  const deadline = Date.now() + READY_WAIT_MS;
  while (Date.now() < deadline && child.exitCode === null && child.signalCode === null) {
    if (await serviceAnswers(url)) return true;
    await sleep(100);
  }
  return false;
}

async function stopChild(child: ChildProcess): Promise<void> {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise<void>((resolve) => child.once("exit", () => resolve()));
  child.kill("SIGTERM");
  const killed = await Promise.race([exited.then(() => true), sleep(3000).then(() => false)]);
  if (!killed) {
    child.kill("SIGKILL");
    await exited;
  }
}

export interface Browser {
  context: BrowserContext;
  page: Page;
  close(): Promise<void>;
}

/** Headless Chromium with a fresh profile and a 1440 × 900 page. */
export async function openBrowser(): Promise<Browser> {
  const profile = await mkdtemp(join(tmpdir(), "tolvanex-chromium-"));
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
    timeout: 30_000,
  });
  context.setDefaultTimeout(10_000);
  const page = context.pages()[0] ?? (await context.newPage());
  return {
    context,
    page,
    close: async () => {
      await context.close();
      await rm(profile, { recursive: true, force: true });
    },
  };
}

/** The service and Chromium that a test file's tests share. */
export interface App {
  service: Service;
  browser: Browser;
  page: Page;
}

export interface AppOptions {
  /** Empty files made in the run's home before the browser opens (SQLite databases), by their
   *  path inside it. */
  files?: string[];
  /** Answers the page's prompts for the whole file. */
  onDialog?: (prompt: Dialog) => void;
  /** The profile list that the app opens with; the service is up when it is called. */
  profiles?: (service: Service) => object[];
}

/** Registers the file's `beforeAll` that starts the service and Chromium, with the app open on
 *  `profiles` when given, and the `afterAll` that closes both. The returned object is filled
 *  in by that `beforeAll`: read its fields inside hooks and tests only. */
export function useApp(options: AppOptions = {}): App {
  const app = {} as App;
  beforeAll(async () => {
    app.service = await startService();
    for (const file of options.files ?? []) await writeFile(join(app.service.home, file), "");
    app.browser = await openBrowser();
    app.page = app.browser.page;
    if (options.onDialog) app.page.on("dialog", options.onDialog);
    if (options.profiles) await showProfiles(app, options.profiles(app.service));
  });
  afterAll(async () => {
    await app.browser?.close();
    await app.service?.stop();
  });
  return app;
}

/** Opens the UI as the service serves it and waits for the frame. */
export async function openApp({ page, service }: App): Promise<void> {
  await page.goto(`${service.url}/`);
  await page.locator(".app-shell").waitFor();
}

/** Reloads the page and waits for the frame. */
export async function reloadApp(page: Page): Promise<void> {
  await page.reload();
  await page.locator(".app-shell").waitFor();
}

/** Makes `profiles` the whole profile list, in the page's storage and in the service's app
 *  state, with no saved queries; the page shows it after its next load. */
export async function useProfiles(page: Page, profiles: object[]): Promise<void> {
  await page.evaluate(async (list) => {
    localStorage.clear();
    localStorage.setItem("tolvanex-db.connections", JSON.stringify(list));
    await fetch("/api/app-state", {
      method: "PUT",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ connections: list, queries: [] }),
    });
  }, profiles);
}

/** Opens the app showing `profiles` as the whole profile list. */
export async function showProfiles(app: App, profiles: object[]): Promise<void> {
  await openApp(app);
  await useProfiles(app.page, profiles);
  await reloadApp(app.page);
}

/** Makes the SQLite `profile` (an empty file in the run's home) the whole profile list, connects
 *  it through its key button, runs `sql` in its session and opens its main database's Tables. */
export async function connectSqlite(
  app: App,
  profile: { id: string; name: string; path: string },
  sql: string,
): Promise<void> {
  const { page } = app;
  await writeFile(join(app.service.home, profile.path.replace(/^~\//, "")), "");
  await showProfiles(app, [{ ...profile, kind: "sqlite", status: "disconnected" }]);
  await page.getByRole("button", { name: `Conectar ${profile.name}` }).click();
  await page.getByRole("dialog").getByRole("button", { name: "Conectar" }).click();
  await page.getByRole("dialog").waitFor({ state: "detached" });
  await page.evaluate(
    async ({ id, sql }) => {
      const reply = await fetch(`/api/connections/${id}/query`, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ sql, database: "main" }),
      });
      if (!reply.ok) throw new Error((await reply.json()).error);
    },
    { id: profile.id, sql },
  );
  const database = page.locator(".tree .database-node", { has: page.locator(".database-main", { hasText: /^main$/ }) });
  await database.getByTitle("Desplegar base").click();
  await database.getByTitle("Expandir Tables").click();
}

/** Saves a screenshot into $TOLVANEX_SCREENSHOT_DIR when it is set: the pictures are for a person
 *  to look at, nothing compares them, so a plain run takes none. */
export async function screenshot(page: Page, name: string): Promise<void> {
  const dir = process.env.TOLVANEX_SCREENSHOT_DIR;
  if (!dir) return;
  await mkdir(dir, { recursive: true });
  await page.screenshot({ path: join(dir, `${name}.png`) });
}

export function env(name: string): string {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: run the suite through scripts/test.sh`);
  return value;
}

/** A test database server's access, from the variables the test servers export. */
export const databaseServer = (engine: "PG" | "MYSQL") => ({
  host: env(`TOLVANEX_TEST_${engine}_HOST`),
  port: env(`TOLVANEX_TEST_${engine}_PORT`),
  user: env(`TOLVANEX_TEST_${engine}_USER`),
  password: env(`TOLVANEX_TEST_${engine}_PASSWORD`),
  database: env(`TOLVANEX_TEST_${engine}_DATABASE`),
});

/** Waits for a value, bounded: connects and page loads take their time. */
export const eventually = <T>(read: () => Promise<T>) => expect.poll(read, { timeout: 20_000, interval: 100 });
