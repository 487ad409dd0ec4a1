// Times 1000-row table pages through the service against the same read (page + count) done
// directly with the driver, in rounds per engine (medians reported), with the floor of any HTTP
// and JSON service: the driver's time plus the same reply from a server that only sends it
// (replay-server.cjs). Then the service's launch time and resident memory: idle, after a
// SQLite-only session, and after 1000 page reads per engine. Run through run.sh; BENCH_READS
// sets the reads of each timed round (20).
import { spawn } from "node:child_process";
import { once } from "node:events";
import { join } from "node:path";
import { readFileSync, writeFileSync } from "node:fs";
import { call, freePort, requireFromService, startService } from "../lib/service.mjs";
import { mariadbBenchTable, postgresBenchTable } from "../lib/tables.mjs";

const pg = requireFromService("pg");
const mysql = requireFromService("mysql2/promise");
const Database = requireFromService("better-sqlite3");

const ROWS = 20_000;
const PAGE = 1000;
const ROUNDS = 5;
const READS_PER_ROUND = Number(process.env.BENCH_READS ?? 20);
const LAUNCHES = 5;
const MEMORY_READS = 1000;
const SETTLE_MS = 30_000;
const work = process.env.BENCH_DIR;
const env = (name) => process.env[name];

/** CPU milliseconds a process has used (user and system), from /proc: scheduling delays on a
 *  busy machine do not count, unlike in the wall-clock times. */
const cpuMs = (pid) => {
  const fields = readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].split(" ");
  return (Number(fields[11]) + Number(fields[12])) * 10;
};
const rssMiB = (pid) => Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, "utf8"))[1]) / 1024;
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const engines = [
  {
    name: "PostgreSQL",
    prefix: "TOLVANEX_TEST_PG",
    kind: "postgres",
    async direct() {
      const pool = new pg.Pool({
        host: env("TOLVANEX_TEST_PG_HOST"),
        port: Number(env("TOLVANEX_TEST_PG_PORT")),
        user: env("TOLVANEX_TEST_PG_USER"),
        password: env("TOLVANEX_TEST_PG_PASSWORD"),
        database: env("TOLVANEX_TEST_PG_DATABASE"),
        max: 4,
      });
      await pool.query(postgresBenchTable("bench_pages", ROWS));
      return {
        read: (page) =>
          Promise.all([
            pool.query({
              text: "SELECT * FROM bench_pages ORDER BY id LIMIT $1 OFFSET $2",
              values: [PAGE, (page - 1) * PAGE],
              rowMode: "array",
            }),
            pool.query("SELECT count(*) FROM bench_pages"),
          ]),
        close: () => pool.end(),
      };
    },
  },
  {
    name: "MariaDB",
    prefix: "TOLVANEX_TEST_MYSQL",
    kind: "mysql",
    async direct() {
      const pool = mysql.createPool({
        host: env("TOLVANEX_TEST_MYSQL_HOST"),
        port: Number(env("TOLVANEX_TEST_MYSQL_PORT")),
        user: env("TOLVANEX_TEST_MYSQL_USER"),
        password: env("TOLVANEX_TEST_MYSQL_PASSWORD"),
        database: env("TOLVANEX_TEST_MYSQL_DATABASE"),
        connectionLimit: 4,
        multipleStatements: true,
        dateStrings: true,
        supportBigNumbers: true,
      });
      await pool.query(mariadbBenchTable("bench_pages", ROWS));
      return {
        read: (page) =>
          Promise.all([
            pool.query({
              sql: `SELECT * FROM bench_pages ORDER BY id LIMIT ${PAGE} OFFSET ${(page - 1) * PAGE}`,
              rowsAsArray: true,
            }),
            pool.query("SELECT COUNT(*) FROM bench_pages"),
          ]),
        close: () => pool.end(),
      };
    },
  },
];

/** Mean milliseconds of one read over a round. */
async function roundMs(read) {
  const start = performance.now();
  for (let i = 0; i < READS_PER_ROUND; i++) await read((i % (ROWS / PAGE)) + 1);
  return (performance.now() - start) / READS_PER_ROUND;
}

/** Rounds that alternate service, driver and replay, so that all see the same machine load; also
 *  the CPU time per page of the service's process, and of this process for the driver's reads. */
async function compare(viaService, viaDriver, viaReplay, servicePid) {
  for (let i = 1; i <= 5; i++) await Promise.all([viaService(i), viaDriver(i), viaReplay()]); // warm-up
  const service = [];
  const driver = [];
  const replay = [];
  const ratios = [];
  const floors = [];
  let serviceCpu = 0;
  let driverCpu = 0;
  for (let round = 0; round < ROUNDS; round++) {
    const cpuBefore = cpuMs(servicePid);
    service.push(await roundMs(viaService));
    serviceCpu += cpuMs(servicePid) - cpuBefore;
    const ownBefore = cpuMs(process.pid);
    driver.push(await roundMs(viaDriver));
    driverCpu += cpuMs(process.pid) - ownBefore;
    replay.push(await roundMs(viaReplay));
    ratios.push(service.at(-1) / driver.at(-1));
    floors.push((driver.at(-1) + replay.at(-1)) / driver.at(-1));
  }
  const reads = ROUNDS * READS_PER_ROUND;
  return {
    service: median(service),
    driver: median(driver),
    replay: median(replay),
    ratio: median(ratios),
    floor: median(floors),
    serviceCpu: serviceCpu / reads,
    driverCpu: driverCpu / reads,
  };
}

/** A server on a free port that answers every request with the bytes of `file`. */
async function startReplay(file) {
  const port = await freePort();
  const child = spawn(process.execPath, [new URL("replay-server.cjs", import.meta.url).pathname, file, String(port)], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  await once(child.stdout, "data");
  return { port, child };
}

async function launches() {
  const times = [];
  const idle = [];
  for (let i = 0; i < LAUNCHES; i++) {
    const { child, launchMs } = await startService(work);
    times.push(launchMs);
    await sleep(500);
    idle.push(rssMiB(child.pid));
    child.kill("SIGTERM");
    await new Promise((resolve) => child.once("exit", resolve));
  }
  console.log(
    `service launch to first answer: median ${median(times).toFixed(0)} ms; RSS idle: median ${median(idle).toFixed(1)} MiB (${LAUNCHES} launches)`,
  );
}

/** A SQLite-only session in a service of its own: its pages, then the memory, which must not
 *  carry the other drivers. */
async function sqliteSession() {
  const file = join(work, "bench.db");
  const db = new Database(file);
  db.exec(`DROP TABLE IF EXISTS bench_pages;
    CREATE TABLE bench_pages (id INTEGER PRIMARY KEY, customer TEXT, amount REAL, quantity INTEGER, created TEXT, notes TEXT);`);
  const insert = db.prepare(
    "INSERT INTO bench_pages (customer, amount, quantity, created, notes) VALUES (?, ?, ?, ?, ?)",
  );
  db.transaction(() => {
    for (let g = 1; g <= ROWS; g++)
      insert.run(`Cliente ${g}`, g * 1.25, g % 97, new Date(g * 60000).toISOString(), `{"n":${g}}`);
  })();
  db.close();
  const { port, child } = await startService(work);
  await call(port, "POST", "/api/connect", {
    id: "bench-sqlite",
    name: "SQLite",
    kind: "sqlite",
    path: file,
    status: "disconnected",
    password: "",
    savePassword: false,
  });
  const path = (page) =>
    `/api/connections/bench-sqlite/databases/main/tables/bench_pages/rows?page=${page}&pageSize=${PAGE}`;
  const ms = [];
  for (let round = 0; round < ROUNDS; round++)
    ms.push(await roundMs(async (page) => JSON.parse(await call(port, "GET", path(page)))));
  console.log(
    `SQLite: ${PAGE}-row page via service ${median(ms).toFixed(1)} ms; service RSS after a SQLite-only session: ${rssMiB(child.pid).toFixed(1)} MiB`,
  );
  child.kill("SIGTERM");
}

await launches();
await sqliteSession();
const { port, child } = await startService(work);
try {
  await sleep(500);
  console.log(`service RSS idle: ${rssMiB(child.pid).toFixed(1)} MiB`);
  for (const engine of engines) {
    const direct = await engine.direct();
    const id = `bench-${engine.kind}`;
    const database = env(`${engine.prefix}_DATABASE`);
    await call(port, "POST", "/api/connect", {
      id,
      name: engine.name,
      kind: engine.kind,
      host: env(`${engine.prefix}_HOST`),
      port: Number(env(`${engine.prefix}_PORT`)),
      username: env(`${engine.prefix}_USER`),
      database,
      status: "disconnected",
      password: env(`${engine.prefix}_PASSWORD`),
      savePassword: false,
    });
    const path = (page) =>
      `/api/connections/${id}/databases/${encodeURIComponent(database)}/tables/bench_pages/rows?page=${page}&pageSize=${PAGE}`;
    const replyFile = join(work, `${engine.kind}-page.json`);
    writeFileSync(replyFile, await call(port, "GET", path(1)));
    const replay = await startReplay(replyFile);
    const {
      service,
      driver,
      replay: replayMs,
      ratio,
      floor,
      serviceCpu,
      driverCpu,
    } = await compare(
      async (page) => JSON.parse(await call(port, "GET", path(page))),
      direct.read,
      async () => JSON.parse(await call(replay.port, "GET", "/")),
      child.pid,
    );
    replay.child.kill();
    console.log(
      `${engine.name}: ${PAGE}-row page via service ${service.toFixed(1)} ms, driver ${driver.toFixed(1)} ms, ratio ${ratio.toFixed(2)} (medians of ${ROUNDS} rounds of ${READS_PER_ROUND}); CPU per page: service ${serviceCpu.toFixed(1)} ms, driver ${driverCpu.toFixed(1)} ms`,
    );
    console.log(
      `${engine.name}: the same reply from a server that only sends it ${replayMs.toFixed(1)} ms, so no HTTP/JSON service gets below driver + that = ${floor.toFixed(2)}× the driver`,
    );
    for (let i = 0; i < MEMORY_READS; i++) await call(port, "GET", path((i % (ROWS / PAGE)) + 1));
    console.log(`service RSS after ${MEMORY_READS} ${engine.name} page reads: ${rssMiB(child.pid).toFixed(1)} MiB`);
    // The runtime gives memory back once the service has been idle a while.
    await sleep(SETTLE_MS);
    console.log(`service RSS ${SETTLE_MS / 1000} s later: ${rssMiB(child.pid).toFixed(1)} MiB`);
    await direct.close();
  }
} finally {
  child.kill("SIGTERM");
}
