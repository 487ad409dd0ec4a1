// What the benchmarks share: the service's own dependencies, and a private service on a free
// port, with its data under the benchmark's folder, reached over HTTP.
import { spawn } from "node:child_process";
import { mkdirSync } from "node:fs";
import { request } from "node:http";
import { createRequire } from "node:module";
import { createServer } from "node:net";
import { join } from "node:path";

const root = new URL("../..", import.meta.url).pathname;

// Drivers come from the service's node_modules, so that the benchmarks time the same versions.
export const requireFromService = createRequire(join(root, "service", "package.json"));

export function freePort() {
  return new Promise((resolve) => {
    const server = createServer().listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// The body of the answer as text; an answer of 300 or more is an error.
export function call(port, method, path, body) {
  return new Promise((resolve, reject) => {
    const data = body === undefined ? undefined : JSON.stringify(body);
    // The service only answers requests addressed to its own host and port.
    const headers = { Host: `127.0.0.1:${port}`, ...(data ? { "Content-Type": "application/json" } : {}) };
    const req = request({ host: "127.0.0.1", port, method, path, headers }, (res) => {
      let text = "";
      res.setEncoding("utf8");
      res.on("data", (chunk) => (text += chunk));
      res.on("end", () =>
        res.statusCode < 300 ? resolve(text) : reject(new Error(`${method} ${path}: ${res.statusCode} ${text}`)),
      );
    });
    req.on("error", reject);
    req.end(data);
  });
}

// The runtime options the host starts the service with.
const APP_NODE_OPTIONS = "--max-semi-space-size=8";

// The service that the benchmarks run: the one just built, or another build to compare with.
const SERVICE_BUNDLE = process.env.SERVICE_BUNDLE ?? join(root, "service", "dist", "server.bundle.cjs");

// Starts the service with its data and home under `work`; resolves once it answers, with the
// milliseconds from launch to the first answer. `distPath` is the UI it serves, when a benchmark
// drives the page; `env` adds to its environment, and `dataName` names its data folder when
// several services run at once. BENCH_NODE_OPTIONS sets the service's runtime options
// (NODE_OPTIONS; the app's by default), to compare settings such as --max-semi-space-size.
export async function startService(work, { distPath = work, env = {}, dataName = "service-data" } = {}) {
  const port = await freePort();
  const data = join(work, dataName);
  mkdirSync(data, { recursive: true });
  const started = performance.now();
  const child = spawn(process.execPath, [SERVICE_BUNDLE], {
    env: {
      ...process.env,
      TOLVANEX_PORT: String(port),
      XDG_DATA_HOME: data,
      HOME: work,
      TOLVANEX_DIST_PATH: distPath,
      NODE_OPTIONS: process.env.BENCH_NODE_OPTIONS ?? APP_NODE_OPTIONS,
      ...env,
    },
    stdio: "ignore",
  });
  for (let i = 0; i < 1000; i++) {
    try {
      await call(port, "GET", "/api/sessions");
      return { port, child, launchMs: performance.now() - started };
    } catch {
      await new Promise((resolve) => setTimeout(resolve, 10));
    }
  }
  child.kill("SIGTERM");
  throw new Error("the service did not start");
}
