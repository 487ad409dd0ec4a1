// Times the whole-table CSV download of a 1,000,000-row, 10-column table on each engine (GET
// …/tables/{table}/csv written to a file) against the engine's own client writing the same
// rows in the same order as CSV (psql \copy … csv, mariadb --batch, sqlite3 -csv), in rounds
// that alternate the two; the CPU time the service spent on each download (all its threads),
// which a busy machine does not inflate; and the service's peak resident memory over all the
// downloads of an engine above its idle memory just before them. Prints medians. Run through run.sh; BENCH_ROWS and BENCH_ROUNDS change the
// table size (1,000,000) and the rounds (3).
import { execFileSync } from "node:child_process";
import { createWriteStream, readFileSync, statSync, writeFileSync } from "node:fs";
import { request } from "node:http";
import { join } from "node:path";
import { pipeline } from "node:stream/promises";
import { call, requireFromService, startService } from "../lib/service.mjs";

const pg = requireFromService("pg");
const mysql = requireFromService("mysql2/promise");
const Database = requireFromService("better-sqlite3");

const ROWS = Number(process.env.BENCH_ROWS ?? 1_000_000);
const ROUNDS = Number(process.env.BENCH_ROUNDS ?? 3);
const work = process.env.BENCH_DIR;
const env = (name) => process.env[name];
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const mib = (bytes) => bytes / 1048576;

const COLUMNS = "id, customer, email, amount, quantity, ratio, created, shipped, active, notes";

/** CPU seconds a process has used (user and system, all threads). */
const cpuSeconds = (pid) => {
  const fields = readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].split(" ");
  return (Number(fields[11]) + Number(fields[12])) / 100;
};

/** Resident memory now and its peak since the last reset, in bytes. */
function memory(pid) {
  const status = readFileSync(`/proc/${pid}/status`, "utf8");
  const kib = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, "m").exec(status)[1]) * 1024;
  return { rss: kib("VmRSS"), peak: kib("VmHWM") };
}

function seconds(work) {
  const start = performance.now();
  work();
  return (performance.now() - start) / 1000;
}

/** The download written to `file`; resolves with its seconds once the file is whole. */
function download(port, path, file) {
  const start = performance.now();
  return new Promise((resolve, reject) => {
    const req = request({ host: "127.0.0.1", port, path, headers: { Host: `127.0.0.1:${port}` } }, (res) => {
      if (res.statusCode !== 200) return reject(new Error(`${path}: ${res.statusCode}`));
      pipeline(res, createWriteStream(file)).then(() => resolve((performance.now() - start) / 1000), reject);
    });
    req.on("error", reject);
    req.end();
  });
}

function preparePostgres() {
  const address = {
    host: env("TOLVANEX_TEST_PG_HOST"),
    port: Number(env("TOLVANEX_TEST_PG_PORT")),
    user: env("TOLVANEX_TEST_PG_USER"),
    password: env("TOLVANEX_TEST_PG_PASSWORD"),
  };
  const database = env("TOLVANEX_TEST_PG_DATABASE");
  const psql = join(env("TOLVANEX_TEST_PG_BIN"), "psql");
  const args = [
    "-X",
    "-q",
    "-v",
    "ON_ERROR_STOP=1",
    "-h",
    address.host,
    "-p",
    String(address.port),
    "-U",
    address.user,
    "-d",
    database,
  ];
  const run = (...more) =>
    execFileSync(psql, [...args, ...more], {
      env: { ...process.env, PGPASSWORD: address.password },
      stdio: ["ignore", "ignore", "inherit"],
    });
  return {
    name: "PostgreSQL",
    profile: {
      kind: "postgres",
      host: address.host,
      port: address.port,
      username: address.user,
      database,
      password: address.password,
    },
    database,
    async create() {
      const client = new pg.Client({ ...address, database });
      await client.connect();
      await client.query(`DROP TABLE IF EXISTS bench_csv;
        CREATE TABLE bench_csv (id serial PRIMARY KEY, customer text, email varchar(120), amount numeric(12,2), quantity int,
          ratio float8, created timestamptz, shipped date, active boolean, notes jsonb);
        INSERT INTO bench_csv (customer, email, amount, quantity, ratio, created, shipped, active, notes)
        SELECT 'Cliente ' || g, 'cliente' || g || '@example.com', g * 1.25, g % 97, g / 7.0, now() - g * interval '1 minute',
               current_date - (g % 365), g % 2 = 0, jsonb_build_object('n', g, 'tag', 'x "' || (g % 10) || '"')
          FROM generate_series(1, ${ROWS}) g`);
      await client.query("VACUUM ANALYZE bench_csv");
      await client.end();
    },
    tool: "psql \\copy … csv",
    native: (file) =>
      seconds(() =>
        run("-c", `\\copy (SELECT ${COLUMNS} FROM bench_csv ORDER BY id) TO '${file}' WITH (FORMAT csv, HEADER)`),
      ),
  };
}

function prepareMariadb() {
  const address = {
    host: env("TOLVANEX_TEST_MYSQL_HOST"),
    port: Number(env("TOLVANEX_TEST_MYSQL_PORT")),
    user: env("TOLVANEX_TEST_MYSQL_USER"),
    password: env("TOLVANEX_TEST_MYSQL_PASSWORD"),
  };
  const database = env("TOLVANEX_TEST_MYSQL_DATABASE");
  const client = ["-h", address.host, "-P", String(address.port), "-u", address.user, "--batch", database];
  return {
    name: "MariaDB",
    profile: {
      kind: "mysql",
      host: address.host,
      port: address.port,
      username: address.user,
      database,
      password: address.password,
    },
    database,
    async create() {
      const connection = await mysql.createConnection({ ...address, database, multipleStatements: true });
      await connection.query(`DROP TABLE IF EXISTS bench_csv;
        CREATE TABLE bench_csv (id INT AUTO_INCREMENT PRIMARY KEY, customer TEXT, email VARCHAR(120), amount DECIMAL(12,2), quantity INT,
          ratio DOUBLE, created DATETIME, shipped DATE, active BOOLEAN, notes JSON) DEFAULT CHARSET=utf8mb4;
        INSERT INTO bench_csv (customer, email, amount, quantity, ratio, created, shipped, active, notes)
        SELECT CONCAT('Cliente ', seq), CONCAT('cliente', seq, '@example.com'), seq * 1.25, seq % 97, seq / 7.0,
               NOW() - INTERVAL seq MINUTE, CURDATE() - INTERVAL (seq % 365) DAY, seq % 2 = 0, JSON_OBJECT('n', seq, 'tag', CONCAT('x "', seq % 10, '"'))
          FROM seq_1_to_${ROWS}; ANALYZE TABLE bench_csv;`);
      await connection.end();
    },
    tool: "mariadb --batch",
    native: (file) =>
      seconds(() =>
        execFileSync(
          "sh",
          [
            "-c",
            `exec mariadb "$@" > "${file}"`,
            "mariadb",
            ...client,
            "-e",
            `SELECT ${COLUMNS} FROM bench_csv ORDER BY id`,
          ],
          {
            env: { ...process.env, MYSQL_PWD: address.password },
            stdio: ["ignore", "ignore", "inherit"],
          },
        ),
      ),
  };
}

function prepareSqlite() {
  const path = join(work, "bench-csv.db");
  return {
    name: "SQLite",
    profile: { kind: "sqlite", path },
    database: "main",
    async create() {
      const db = new Database(path);
      db.exec(`DROP TABLE IF EXISTS bench_csv;
        CREATE TABLE bench_csv (id INTEGER PRIMARY KEY, customer TEXT, email TEXT, amount NUMERIC, quantity INTEGER,
          ratio REAL, created TEXT, shipped TEXT, active BOOLEAN, notes TEXT);
        INSERT INTO bench_csv
        WITH RECURSIVE c(g) AS (SELECT 1 UNION ALL SELECT g + 1 FROM c WHERE g < ${ROWS})
        SELECT g, 'Cliente ' || g, 'cliente' || g || '@example.com', g * 1.25, g % 97, g / 7.0, datetime('now', '-' || g || ' minutes'),
               date('now', '-' || (g % 365) || ' days'), g % 2 = 0, json_object('n', g, 'tag', 'x "' || (g % 10) || '"')
          FROM c;`);
      db.close();
    },
    tool: "sqlite3 -csv",
    native: (file) =>
      seconds(() =>
        execFileSync(
          "sh",
          [
            "-c",
            `exec sqlite3 -csv -header "$1" "$2" > "${file}"`,
            "sqlite3",
            path,
            `SELECT ${COLUMNS} FROM bench_csv ORDER BY id`,
          ],
          {
            stdio: ["ignore", "ignore", "inherit"],
          },
        ),
      ),
  };
}

const service = await startService(work);
service.child.on("exit", (code, signal) => console.error(`the service ended (${code ?? signal})`));
const results = [];
try {
  for (const engine of [prepareSqlite(), preparePostgres(), prepareMariadb()]) {
    console.log(`${engine.name}: preparing ${ROWS} rows…`);
    await engine.create();
    const id = `bench-${engine.profile.kind}`;
    await call(service.port, "POST", "/api/connect", {
      id,
      name: engine.name,
      status: "disconnected",
      savePassword: false,
      password: "",
      ...engine.profile,
    });
    const path = `/api/connections/${id}/databases/${encodeURIComponent(engine.database)}/tables/bench_csv/csv`;
    const serviceFile = join(work, `${engine.profile.kind}-service.csv`);
    const nativeFile = join(work, `${engine.profile.kind}-native.csv`);
    const pid = service.child.pid;
    writeFileSync(`/proc/${pid}/clear_refs`, "5");
    const idle = memory(pid).rss;
    // Both once untimed, so that every timed run finds the table equally warm.
    await download(service.port, path, serviceFile);
    engine.native(nativeFile);
    const times = { service: [], cpu: [], native: [] };
    for (let round = 0; round < ROUNDS; round++) {
      const cpu = cpuSeconds(pid);
      times.service.push(await download(service.port, path, serviceFile));
      times.cpu.push(cpuSeconds(pid) - cpu);
      times.native.push(engine.native(nativeFile));
    }
    const growth = memory(pid).peak - idle;
    results.push({ engine, times, growth, sizes: [statSync(serviceFile).size, statSync(nativeFile).size] });
  }
} finally {
  service.child.kill("SIGTERM");
}

console.log(`\n${ROWS} rows × 10 columns, medians of ${ROUNDS} rounds`);
console.log(
  "engine       service (s)  its CPU (s)  file (MB)  peak above idle (MB)  native tool          native (s)  file (MB)  service speed ÷ native",
);
for (const { engine, times, growth, sizes } of results) {
  const service = median(times.service);
  const native = median(times.native);
  console.log(
    `${engine.name.padEnd(11)}  ${service.toFixed(2).padStart(11)}  ${median(times.cpu).toFixed(2).padStart(11)}  ${mib(sizes[0]).toFixed(1).padStart(9)}  ${mib(growth).toFixed(1).padStart(20)}  ${engine.tool.padEnd(19)}  ${native.toFixed(2).padStart(10)}  ${mib(sizes[1]).toFixed(1).padStart(9)}  ${(native / service).toFixed(2).padStart(22)}`,
  );
}
