// Times one backup per engine through the service (POST …/backups until the "complete" line),
// by the server's dump program and by the built-in dump (a second service that finds no
// program), against the engine's own tool on the same ~100 MB database; then the restore of
// each backup through the service (POST …/restore) against psql -1 -f, mariadb < file and a
// file copy. Prints the ratios. Run through run.sh, which starts the servers and sets the
// environment. Each engine's tool runs once untimed first, so that every timed run finds the
// data equally warm.
import { execFileSync } from "node:child_process";
import { copyFileSync, mkdirSync, statSync, symlinkSync } from "node:fs";
import { join } from "node:path";
import { call, requireFromService, startService } from "../lib/service.mjs";

const pg = requireFromService("pg");
const mysql = requireFromService("mysql2/promise");
const Database = requireFromService("better-sqlite3");

const ROWS = Number(process.env.BENCH_ROWS ?? 800_000); // about 100 MB of table data
const work = process.env.BENCH_DIR;
const env = (name) => process.env[name];

function seconds(start) {
  return (performance.now() - start) / 1000;
}

function timed(file, args, extraEnv = {}) {
  const start = performance.now();
  execFileSync(file, args, {
    env: { ...process.env, ...extraEnv },
    stdio: ["ignore", "ignore", "inherit"],
    maxBuffer: 1 << 30,
  });
  return seconds(start);
}

const backupsPath = (profile, database) =>
  `/api/connections/${profile.id}/databases/${encodeURIComponent(database)}/backups`;

// Times a streamed operation to its "complete" line, which it returns.
async function streamed(service, path, body) {
  const start = performance.now();
  const text = await call(service.port, "POST", path, body);
  const time = seconds(start);
  const last = JSON.parse(text.trim().split("\n").at(-1));
  if (last.type !== "complete") throw new Error(`${path} failed: ${text.slice(-300)}`);
  return { time, last, lines: text.trim().split("\n").length };
}

async function serviceBackup(service, profile, database) {
  await call(service.port, "POST", "/api/connect", { ...profile, status: "disconnected", savePassword: false });
  const { time, last, lines } = await streamed(service, backupsPath(profile, database));
  return { time, size: last.backup.size, lines, name: last.backup.name };
}

async function serviceRestore(service, profile, database, backup, target) {
  const path = `${backupsPath(profile, database)}/${encodeURIComponent(backup.name)}/restore`;
  return (await streamed(service, path, { target })).time;
}

async function preparePostgres() {
  const address = {
    host: env("TOLVANEX_TEST_PG_HOST"),
    port: Number(env("TOLVANEX_TEST_PG_PORT")),
    user: env("TOLVANEX_TEST_PG_USER"),
    password: env("TOLVANEX_TEST_PG_PASSWORD"),
  };
  const client = new pg.Client({ ...address, database: env("TOLVANEX_TEST_PG_DATABASE") });
  await client.connect();
  await client.query(
    `CREATE TABLE IF NOT EXISTS bench (id bigserial PRIMARY KEY, nombre text, monto numeric(12,2), creado timestamptz, datos jsonb, nota text)`,
  );
  await client.query(`INSERT INTO bench (nombre, monto, creado, datos, nota)
    SELECT 'cliente ' || g, g * 1.25, now() - g * interval '1 minute', jsonb_build_object('n', g, 'ok', g % 2 = 0), repeat(md5(g::text), 1)
      FROM generate_series(1, ${ROWS}) g`);
  await client.query("ANALYZE bench");
  const size = (await client.query("SELECT pg_database_size(current_database())::bigint AS n")).rows[0].n;
  await client.end();
  return { address, database: env("TOLVANEX_TEST_PG_DATABASE"), size: Number(size) };
}

async function prepareMysql() {
  const address = {
    host: env("TOLVANEX_TEST_MYSQL_HOST"),
    port: Number(env("TOLVANEX_TEST_MYSQL_PORT")),
    user: env("TOLVANEX_TEST_MYSQL_USER"),
    password: env("TOLVANEX_TEST_MYSQL_PASSWORD"),
  };
  const database = env("TOLVANEX_TEST_MYSQL_DATABASE");
  const connection = await mysql.createConnection({ ...address, database });
  await connection.query(
    `CREATE TABLE IF NOT EXISTS bench (id BIGINT AUTO_INCREMENT PRIMARY KEY, nombre VARCHAR(100), monto DECIMAL(12,2), creado DATETIME, datos JSON, nota VARCHAR(64)) DEFAULT CHARSET=utf8mb4`,
  );
  await connection.query(`INSERT INTO bench (nombre, monto, creado, datos, nota)
    SELECT CONCAT('cliente ', seq), seq * 1.25, NOW() - INTERVAL seq MINUTE, JSON_OBJECT('n', seq, 'ok', seq % 2 = 0), MD5(seq)
      FROM seq_1_to_${ROWS}`);
  await connection.query("ANALYZE TABLE bench");
  const [[{ n }]] = await connection.query(
    "SELECT SUM(DATA_LENGTH + INDEX_LENGTH) AS n FROM information_schema.TABLES WHERE TABLE_SCHEMA = ?",
    [database],
  );
  await connection.end();
  return { address, database, size: Number(n) };
}

function prepareSqlite() {
  const file = join(work, "bench.db");
  const db = new Database(file);
  db.exec("CREATE TABLE bench (id INTEGER PRIMARY KEY, nombre TEXT, monto REAL, creado TEXT, datos TEXT, nota TEXT)");
  const insert = db.prepare(
    "INSERT INTO bench (nombre, monto, creado, datos, nota) VALUES (?, ?, datetime('now'), ?, hex(randomblob(16)))",
  );
  db.transaction(() => {
    for (let i = 1; i <= ROWS; i++) insert.run(`cliente ${i}`, i * 1.25, JSON.stringify({ n: i, ok: i % 2 === 0 }));
  })();
  db.close();
  return { file, size: statSync(file).size };
}

const mb = (bytes) => `${(bytes / 1048576).toFixed(1)} MB`;
const backups = [];
const restores = [];
const service = await startService(work);
// The built-in dump's service finds the restore clients but no dump program.
const clients = join(work, "clients-only");
mkdirSync(clients);
for (const name of ["psql", "mariadb"])
  symlinkSync(execFileSync("sh", ["-c", `command -v ${name}`], { encoding: "utf8" }).trim(), join(clients, name));
const builtIn = await startService(work, { env: { PATH: clients }, dataName: "service-data-built-in" });
try {
  console.log(`preparing ${ROWS} rows per engine…`);
  const pgDb = await preparePostgres();
  const pgEnv = { PGPASSWORD: pgDb.address.password };
  const pgServer = ["-h", pgDb.address.host, "-p", String(pgDb.address.port), "-U", pgDb.address.user];
  const pgArgs = [...pgServer, "-d", pgDb.database];
  const pgBin = (name) => join(env("TOLVANEX_TEST_PG_BIN"), name);
  const psql = (database, ...args) =>
    timed(
      pgBin("psql"),
      ["-X", "-q", "-v", "ON_ERROR_STOP=1", "-o", "/dev/null", ...pgServer, "-d", database, ...args],
      pgEnv,
    );
  timed(pgBin("pg_dump"), [...pgArgs, "-f", join(work, "warm.sql")], pgEnv);
  const pgProfile = {
    id: "bench-pg",
    kind: "postgres",
    host: pgDb.address.host,
    port: pgDb.address.port,
    username: pgDb.address.user,
    database: pgDb.database,
    password: pgDb.address.password,
  };
  const pgProgram = await serviceBackup(service, pgProfile, pgDb.database);
  const pgBuiltIn = await serviceBackup(builtIn, pgProfile, pgDb.database);
  const pgNative = timed(pgBin("pg_dump"), [...pgArgs, "-f", join(work, "pg.sql")], pgEnv);
  backups.push({
    engine: "PostgreSQL",
    database: mb(pgDb.size),
    path: "pg_dump",
    service: pgProgram,
    tool: "pg_dump (plain, COPY)",
    native: pgNative,
  });
  backups.push({
    engine: "PostgreSQL",
    database: mb(pgDb.size),
    path: "built-in",
    service: pgBuiltIn,
    tool: "pg_dump (plain, COPY)",
    native: pgNative,
  });
  restores.push({
    engine: "PostgreSQL",
    path: "pg_dump file",
    service: await serviceRestore(service, pgProfile, pgDb.database, pgProgram, "tolvanex_bench_r1"),
    tool: "psql -1 -f",
    native:
      psql("postgres", "-c", "CREATE DATABASE tolvanex_bench_r0 TEMPLATE template0") +
      psql("tolvanex_bench_r0", "-1", "-f", join(work, "pg.sql")),
  });
  restores.push({
    engine: "PostgreSQL",
    path: "built-in file",
    service: await serviceRestore(builtIn, pgProfile, pgDb.database, pgBuiltIn, "tolvanex_bench_r2"),
    tool: "psql -1 -f",
    native: restores.at(-1).native,
  });

  const myDb = await prepareMysql();
  const myEnv = { MYSQL_PWD: myDb.address.password };
  const myServer = ["-h", myDb.address.host, "-P", String(myDb.address.port), "-u", myDb.address.user];
  const myArgs = [...myServer, "--single-transaction", `--result-file=${join(work, "my.sql")}`, myDb.database];
  timed("mariadb-dump", [...myArgs.slice(0, -2), `--result-file=${join(work, "warm-my.sql")}`, myDb.database], myEnv);
  const myProfile = {
    id: "bench-mysql",
    kind: "mysql",
    host: myDb.address.host,
    port: myDb.address.port,
    username: myDb.address.user,
    database: myDb.database,
    password: myDb.address.password,
  };
  const myProgram = await serviceBackup(service, myProfile, myDb.database);
  const myBuiltIn = await serviceBackup(builtIn, myProfile, myDb.database);
  const myNative = timed("mariadb-dump", myArgs, myEnv);
  backups.push({
    engine: "MariaDB",
    database: mb(myDb.size),
    path: "mariadb-dump",
    service: myProgram,
    tool: "mariadb-dump --single-transaction",
    native: myNative,
  });
  backups.push({
    engine: "MariaDB",
    database: mb(myDb.size),
    path: "built-in",
    service: myBuiltIn,
    tool: "mariadb-dump --single-transaction",
    native: myNative,
  });
  const mariadb = (...args) => timed("sh", ["-c", 'exec mariadb "$@"', "mariadb", ...myServer, ...args], myEnv);
  const myRestoreNative =
    mariadb("-e", "CREATE DATABASE tolvanex_bench_r0") +
    timed(
      "sh",
      ["-c", `exec mariadb "$@" < "${join(work, "my.sql")}"`, "mariadb", ...myServer, "tolvanex_bench_r0"],
      myEnv,
    );
  restores.push({
    engine: "MariaDB",
    path: "mariadb-dump file",
    service: await serviceRestore(service, myProfile, myDb.database, myProgram, "tolvanex_bench_r1"),
    tool: "mariadb < file",
    native: myRestoreNative,
  });
  restores.push({
    engine: "MariaDB",
    path: "built-in file",
    service: await serviceRestore(builtIn, myProfile, myDb.database, myBuiltIn, "tolvanex_bench_r2"),
    tool: "mariadb < file",
    native: myRestoreNative,
  });

  const lite = prepareSqlite();
  timed("sqlite3", [lite.file, `.backup ${join(work, "warm.db")}`]);
  const liteProfile = { id: "bench-sqlite", kind: "sqlite", path: lite.file, password: "" };
  const liteService = await serviceBackup(service, liteProfile, "main");
  backups.push({
    engine: "SQLite",
    database: mb(lite.size),
    path: "file copy",
    service: liteService,
    tool: "sqlite3 .backup",
    native: timed("sqlite3", [lite.file, `.backup ${join(work, "copy.db")}`]),
  });
  const copyStart = performance.now();
  copyFileSync(join(work, "copy.db"), join(work, "copy-again.db"));
  restores.push({
    engine: "SQLite",
    path: "file copy",
    service: await serviceRestore(service, liteProfile, "main", liteService, "bench-restaurada.db"),
    tool: "file copy",
    native: seconds(copyStart),
  });

  console.log(
    "\nbackup      database   path          service (s)  file       lines  native tool                          native (s)  ratio",
  );
  for (const r of backups) {
    console.log(
      `${r.engine.padEnd(11)} ${r.database.padStart(9)}  ${r.path.padEnd(12)}  ${r.service.time.toFixed(2).padStart(10)}  ${mb(r.service.size).padStart(9)}  ${String(r.service.lines).padStart(5)}  ${r.tool.padEnd(35)}  ${r.native.toFixed(2).padStart(9)}  ${(r.service.time / r.native).toFixed(2)}×`,
    );
  }
  console.log("\nrestore     of                  service (s)  native tool           native (s)  ratio");
  for (const r of restores) {
    console.log(
      `${r.engine.padEnd(11)} ${r.path.padEnd(18)}  ${r.service.toFixed(2).padStart(10)}  ${r.tool.padEnd(19)}  ${r.native.toFixed(2).padStart(9)}  ${(r.service / r.native).toFixed(2)}×`,
    );
  }
} finally {
  service.child.kill("SIGTERM");
  builtIn.child.kill("SIGTERM");
}
