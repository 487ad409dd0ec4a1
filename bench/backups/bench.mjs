// Times one backup per engine through the service (POST …/backups until the "complete" line)
// against the engine's own tool on the same ~100 MB database, and prints the ratios.
// Run through run.sh, which starts the servers and sets the environment. Each engine's tool
// runs once untimed first, so that both timed runs find the data equally warm.
import { execFileSync } from "node:child_process";
import { statSync } from "node:fs";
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
  execFileSync(file, args, { env: { ...process.env, ...extraEnv }, stdio: ["ignore", "ignore", "inherit"], maxBuffer: 1 << 30 });
  return seconds(start);
}

async function serviceBackup(service, profile, database) {
  await call(service.port, "POST", "/api/connect", { ...profile, status: "disconnected", savePassword: false });
  const start = performance.now();
  const text = await call(service.port, "POST", `/api/connections/${profile.id}/databases/${encodeURIComponent(database)}/backups`);
  const time = seconds(start);
  const last = JSON.parse(text.trim().split("\n").at(-1));
  if (last.type !== "complete") throw new Error(`backup failed: ${text.slice(-300)}`);
  return { time, size: last.backup.size, lines: text.trim().split("\n").length };
}

async function preparePostgres() {
  const address = { host: env("TOLVANEX_TEST_PG_HOST"), port: Number(env("TOLVANEX_TEST_PG_PORT")), user: env("TOLVANEX_TEST_PG_USER"), password: env("TOLVANEX_TEST_PG_PASSWORD") };
  const client = new pg.Client({ ...address, database: env("TOLVANEX_TEST_PG_DATABASE") });
  await client.connect();
  await client.query(`CREATE TABLE IF NOT EXISTS bench (id bigserial PRIMARY KEY, nombre text, monto numeric(12,2), creado timestamptz, datos jsonb, nota text)`);
  await client.query(`INSERT INTO bench (nombre, monto, creado, datos, nota)
    SELECT 'cliente ' || g, g * 1.25, now() - g * interval '1 minute', jsonb_build_object('n', g, 'ok', g % 2 = 0), repeat(md5(g::text), 1)
      FROM generate_series(1, ${ROWS}) g`);
  await client.query("ANALYZE bench");
  const size = (await client.query("SELECT pg_database_size(current_database())::bigint AS n")).rows[0].n;
  await client.end();
  return { address, database: env("TOLVANEX_TEST_PG_DATABASE"), size: Number(size) };
}

async function prepareMysql() {
  const address = { host: env("TOLVANEX_TEST_MYSQL_HOST"), port: Number(env("TOLVANEX_TEST_MYSQL_PORT")), user: env("TOLVANEX_TEST_MYSQL_USER"), password: env("TOLVANEX_TEST_MYSQL_PASSWORD") };
  const database = env("TOLVANEX_TEST_MYSQL_DATABASE");
  const connection = await mysql.createConnection({ ...address, database });
  await connection.query(`CREATE TABLE IF NOT EXISTS bench (id BIGINT AUTO_INCREMENT PRIMARY KEY, nombre VARCHAR(100), monto DECIMAL(12,2), creado DATETIME, datos JSON, nota VARCHAR(64)) DEFAULT CHARSET=utf8mb4`);
  await connection.query(`INSERT INTO bench (nombre, monto, creado, datos, nota)
    SELECT CONCAT('cliente ', seq), seq * 1.25, NOW() - INTERVAL seq MINUTE, JSON_OBJECT('n', seq, 'ok', seq % 2 = 0), MD5(seq)
      FROM seq_1_to_${ROWS}`);
  await connection.query("ANALYZE TABLE bench");
  const [[{ n }]] = await connection.query("SELECT SUM(DATA_LENGTH + INDEX_LENGTH) AS n FROM information_schema.TABLES WHERE TABLE_SCHEMA = ?", [database]);
  await connection.end();
  return { address, database, size: Number(n) };
}

function prepareSqlite() {
  const file = join(work, "bench.db");
  const db = new Database(file);
  db.exec("CREATE TABLE bench (id INTEGER PRIMARY KEY, nombre TEXT, monto REAL, creado TEXT, datos TEXT, nota TEXT)");
  const insert = db.prepare("INSERT INTO bench (nombre, monto, creado, datos, nota) VALUES (?, ?, datetime('now'), ?, hex(randomblob(16)))");
  db.transaction(() => {
    for (let i = 1; i <= ROWS; i++) insert.run(`cliente ${i}`, i * 1.25, JSON.stringify({ n: i, ok: i % 2 === 0 }));
  })();
  db.close();
  return { file, size: statSync(file).size };
}

const mb = (bytes) => `${(bytes / 1048576).toFixed(1)} MB`;
const results = [];
const service = await startService(work);
try {
  console.log(`preparing ${ROWS} rows per engine…`);
  const pgDb = await preparePostgres();
  const pgEnv = { PGPASSWORD: pgDb.address.password };
  const pgArgs = ["-h", pgDb.address.host, "-p", String(pgDb.address.port), "-U", pgDb.address.user, "-d", pgDb.database];
  const pgDump = join(env("TOLVANEX_TEST_PG_BIN"), "pg_dump");
  timed(pgDump, [...pgArgs, "-f", join(work, "warm.sql")], pgEnv);
  const viaService = await serviceBackup(service, { id: "bench-pg", kind: "postgres", host: pgDb.address.host, port: pgDb.address.port, username: pgDb.address.user, database: pgDb.database, password: pgDb.address.password }, pgDb.database);
  results.push({ engine: "PostgreSQL", database: mb(pgDb.size), service: viaService, tool: "pg_dump (COPY)", native: timed(pgDump, [...pgArgs, "-f", join(work, "pg.sql")], pgEnv) });
  results.push({ engine: "PostgreSQL", database: mb(pgDb.size), service: viaService, tool: "pg_dump --inserts --rows-per-insert=1000", native: timed(pgDump, [...pgArgs, "--inserts", "--rows-per-insert=1000", "-f", join(work, "pg-inserts.sql")], pgEnv) });

  const myDb = await prepareMysql();
  const myArgs = ["-h", myDb.address.host, "-P", String(myDb.address.port), "-u", myDb.address.user, "--single-transaction", `--result-file=${join(work, "my.sql")}`, myDb.database];
  timed("mariadb-dump", [...myArgs.slice(0, -2), `--result-file=${join(work, "warm-my.sql")}`, myDb.database], { MYSQL_PWD: myDb.address.password });
  const myService = await serviceBackup(service, { id: "bench-mysql", kind: "mysql", host: myDb.address.host, port: myDb.address.port, username: myDb.address.user, database: myDb.database, password: myDb.address.password }, myDb.database);
  results.push({ engine: "MariaDB", database: mb(myDb.size), service: myService, tool: "mariadb-dump --single-transaction", native: timed("mariadb-dump", myArgs, { MYSQL_PWD: myDb.address.password }) });

  const lite = prepareSqlite();
  timed("sqlite3", [lite.file, `.backup ${join(work, "warm.db")}`]);
  const liteService = await serviceBackup(service, { id: "bench-sqlite", kind: "sqlite", path: lite.file, password: "" }, "main");
  results.push({ engine: "SQLite", database: mb(lite.size), service: liteService, tool: "sqlite3 .backup", native: timed("sqlite3", [lite.file, `.backup ${join(work, "copy.db")}`]) });

  console.log("\nengine      database   service (s)  file       lines  native tool                               native (s)  ratio");
  for (const r of results) {
    console.log(
      `${r.engine.padEnd(11)} ${r.database.padStart(9)}  ${r.service.time.toFixed(2).padStart(10)}  ${mb(r.service.size).padStart(9)}  ${String(r.service.lines).padStart(5)}  ${r.tool.padEnd(40)}  ${r.native.toFixed(2).padStart(9)}  ${(r.service.time / r.native).toFixed(2)}×`,
    );
  }
} finally {
  service.child.kill("SIGTERM");
}
