// Measures how the service holds up under load and abuse: the session poll's answer time while
// the secret store checks many ids, temporary files left by kills during app-state writes,
// what a cross-site image request gets from a backup download, junk entries kept in the app
// state, and connection failures in a burst of concurrent requests. Run through robustness.sh.
import { mkdirSync, readdirSync } from "node:fs";
import { request } from "node:http";
import { join } from "node:path";
import { call, requireFromService, startService } from "../lib/service.mjs";

const Database = requireFromService("better-sqlite3");

const work = process.env.BENCH_DIR;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** One request on a connection of its own; resolves to the status, or to the error's code
 *  ("timeout" when no answer came within `timeoutMs`). */
function raw(port, method, path, { body, headers = {}, timeoutMs = 0 } = {}) {
  return new Promise((resolve) => {
    const data = body === undefined ? undefined : JSON.stringify(body);
    const all = { Host: `127.0.0.1:${port}`, ...(data ? { "Content-Type": "application/json" } : {}), ...headers };
    const req = request({ host: "127.0.0.1", port, method, path, headers: all, agent: false }, (res) => {
      res.resume();
      res.on("end", () => resolve(res.statusCode));
    });
    req.on("error", (error) => resolve(error.code ?? error.message));
    if (timeoutMs > 0)
      req.setTimeout(timeoutMs, () => req.destroy(Object.assign(new Error("timeout"), { code: "timeout" })));
    req.end(data);
  });
}

async function withService(folder, run) {
  const service = await startService(folder);
  try {
    return await run(service);
  } finally {
    service.child.kill("SIGKILL");
    await new Promise((resolve) => service.child.once("exit", resolve));
  }
}

const percentile = (values, p) =>
  [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * p))];

/** Longest wait for one password-status request. */
const STATUS_LIMIT_MS = 60_000;

/** The poll's answer times (ms) while one password-status request checks `count` ids. */
async function keyringLoad(port, count) {
  const ids = Array.from({ length: count }, (_, i) => `bench-${i}`);
  const started = performance.now();
  let done = false;
  const status = raw(port, "POST", "/api/password-status", { body: { ids }, timeoutMs: STATUS_LIMIT_MS }).finally(
    () => (done = true),
  );
  const polls = [];
  while (!done) {
    const t = performance.now();
    await raw(port, "GET", "/api/sessions", { timeoutMs: STATUS_LIMIT_MS });
    polls.push(performance.now() - t);
    await sleep(10);
  }
  return { count, status: await status, totalMs: performance.now() - started, polls };
}

/** Poll answer times (ms) of `count` polls 10 ms apart, with nothing else running. */
async function idlePolls(port, count = 50) {
  const polls = [];
  for (let i = 0; i < count; i++) {
    const t = performance.now();
    await raw(port, "GET", "/api/sessions");
    polls.push(performance.now() - t);
    await sleep(10);
  }
  return polls;
}

const describePolls = (polls) =>
  `${polls.length} polls, median ${percentile(polls, 0.5).toFixed(1)} ms, p99 ${percentile(polls, 0.99).toFixed(1)} ms, max ${Math.max(...polls).toFixed(1)} ms`;

/** Stored passwords in the store during the measurement, like a user with many profiles. */
const STORED = 100;

async function keyring() {
  if (process.env.TOLVANEX_TEST_KEYRING !== "1") return console.log("secret store: none on the bus, skipped");
  for (const count of [100, 300, 1000]) {
    // A fresh service each time: one that did not answer in time may still be busy.
    await withService(join(work, `keyring-${count}`), async ({ port }) => {
      if (count === 100) {
        for (let i = 0; i < STORED; i++)
          await call(port, "POST", `/api/connections/bench-${i}/password`, { username: "", password: `clave-${i}` });
        console.log(`session poll with nothing else running: ${describePolls(await idlePolls(port))}`);
      }
      // The first call also starts the store's thread; time the calls of a running service.
      await raw(port, "POST", "/api/password-status", { body: { ids: ["calentamiento"] }, timeoutMs: STATUS_LIMIT_MS });
      const r = await keyringLoad(port, count);
      console.log(
        `password-status ${String(count).padStart(4)} ids (${STORED} stored): ${r.status} in ${r.totalMs.toFixed(0)} ms; ` +
          `session poll while it ran: ${describePolls(r.polls)}`,
      );
    });
  }
}

/** Kills the service during app-state writes; counts the temporary files each kill left and
 *  those still there once the service has started again. */
async function killsDuringWrites(kills = 20) {
  const folder = join(work, "kills");
  const stateDir = join(folder, "service-data", "com.tolvanex.db");
  const temporaries = () => readdirSync(stateDir).filter((f) => f.endsWith(".tmp")).length;
  let killsLeavingFiles = 0;
  let afterRestarts = 0;
  for (let i = 0; i < kills; i++) {
    const service = await startService(folder);
    const before = temporaries();
    // Twenty different documents, each written in full.
    const document = (j) => ({
      connections: Array.from({ length: 2000 }, (_, n) => ({
        id: `p${n}`,
        name: `perfil ${i}.${j}.${n}`,
        kind: "postgres",
      })),
      queries: [],
    });
    const writes = Array.from({ length: 20 }, (_, j) =>
      raw(service.port, "PUT", "/api/app-state", { body: document(j) }),
    );
    await sleep(5 + Math.random() * 40);
    service.child.kill("SIGKILL");
    await new Promise((resolve) => service.child.once("exit", resolve));
    await Promise.all(writes);
    if (temporaries() > before) killsLeavingFiles++;
    afterRestarts = await withService(folder, async () => temporaries());
  }
  console.log(
    `kill -9 during app-state writes: ${killsLeavingFiles} of ${kills} kills left a temporary file; ` +
      `${afterRestarts} temporary files there after the last restart`,
  );
}

/** A backup of a small SQLite file, then its download as a cross-site image and as a navigation. */
async function download() {
  const folder = join(work, "download");
  mkdirSync(folder, { recursive: true });
  const file = join(folder, "datos.db");
  const db = new Database(file);
  db.exec("CREATE TABLE t (id INTEGER PRIMARY KEY); INSERT INTO t VALUES (1);");
  db.close();
  await withService(folder, async ({ port }) => {
    await call(port, "POST", "/api/connect", {
      id: "lite",
      name: "lite",
      kind: "sqlite",
      path: file,
      status: "disconnected",
      password: "",
      savePassword: false,
    });
    const stream = await call(port, "POST", "/api/connections/lite/databases/main/backups");
    const name = JSON.parse(stream.trim().split("\n").pop()).backup.name;
    const path = `/api/connections/lite/databases/main/backups/${encodeURIComponent(name)}`;
    const image = await raw(port, "GET", path, {
      headers: { "Sec-Fetch-Site": "cross-site", "Sec-Fetch-Mode": "no-cors", "Sec-Fetch-Dest": "image" },
    });
    const navigation = await raw(port, "GET", path, {
      headers: { "Sec-Fetch-Site": "cross-site", "Sec-Fetch-Mode": "navigate", "Sec-Fetch-Dest": "document" },
    });
    console.log(`backup download: cross-site <img> request ${image}, navigation ${navigation}`);
  });
}

async function junkEntries() {
  await withService(join(work, "junk"), async ({ port }) => {
    const sent = [null, 5, "x", [], { id: 7 }, { name: "sin id" }, { id: "ok", name: "válido", kind: "sqlite" }];
    await call(port, "PUT", "/api/app-state", { connections: sent, queries: [null, { id: "q" }] });
    const kept = JSON.parse(await call(port, "GET", "/api/app-state"));
    console.log(
      `app state: ${sent.length} profiles sent (1 valid), ${kept.connections.length} kept; 2 queries sent (1 valid), ${kept.queries.length} kept`,
    );
  });
}

/** `count` concurrent requests, half of them with a body; returns the failures by kind. */
async function burst(port, count) {
  const replies = await Promise.all(
    Array.from({ length: count }, (_, i) =>
      i % 2 === 0
        ? raw(port, "GET", "/api/sessions")
        : raw(port, "POST", "/api/connections/nadie/query", { body: { sql: "SELECT 1", database: null } }),
    ),
  );
  const failures = {};
  for (const reply of replies) if (typeof reply !== "number") failures[reply] = (failures[reply] ?? 0) + 1;
  return failures;
}

async function bursts() {
  await withService(join(work, "burst"), async ({ port }) => {
    for (const count of [1000, 3000]) {
      const failures = await burst(port, count);
      const total = Object.values(failures).reduce((a, b) => a + b, 0);
      console.log(
        `burst of ${count} concurrent requests: ${total} failed${total ? ` ${JSON.stringify(failures)}` : ""}`,
      );
      await sleep(500);
    }
  });
}

// Arguments name the parts to run (all by default): kills download junk burst keyring.
const parts = { kills: killsDuringWrites, download, junk: junkEntries, burst: bursts, keyring };
const chosen = process.argv.slice(2);
for (const [name, run] of Object.entries(parts)) if (chosen.length === 0 || chosen.includes(name)) await run();
