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

function freePort() {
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
      res.on("end", () => (res.statusCode < 300 ? resolve(text) : reject(new Error(`${method} ${path}: ${res.statusCode} ${text}`))));
    });
    req.on("error", reject);
    req.end(data);
  });
}

// Starts the built service with its data and home under `work`; resolves once it answers.
// `distPath` is the UI it serves, when a benchmark drives the page; `env` adds to its
// environment, and `dataName` names its data folder when several services run at once.
export async function startService(work, { distPath = work, env = {}, dataName = "service-data" } = {}) {
  const port = await freePort();
  const data = join(work, dataName);
  mkdirSync(data, { recursive: true });
  const child = spawn(process.execPath, [join(root, "service", "dist", "server.bundle.cjs")], {
    env: { ...process.env, TOLVANEX_PORT: String(port), XDG_DATA_HOME: data, HOME: work, TOLVANEX_DIST_PATH: distPath, ...env },
    stdio: "ignore",
  });
  for (let i = 0; i < 100; i++) {
    try {
      await call(port, "GET", "/api/sessions");
      return { port, child };
    } catch {
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  }
  child.kill("SIGTERM");
  throw new Error("the service did not start");
}
