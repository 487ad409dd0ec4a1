// Times 1000-row table pages through the service against the same read (page + count) done
// directly with the driver, in one run per engine, and reports the service's resident memory
// idle and after 1000 page reads per engine. Run through run.sh.
import { readFileSync } from "node:fs";
import { call, requireFromService, startService } from "../lib/service.mjs";

const pg = requireFromService("pg");
const mysql = requireFromService("mysql2/promise");

const ROWS = 20_000;
const PAGE = 1000;
const TIMED_READS = Number(process.env.BENCH_READS ?? 100);
const MEMORY_READS = 1000;
const work = process.env.BENCH_DIR;
const env = (name) => process.env[name];

const rssMiB = (pid) => Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, "utf8"))[1]) / 1024;

// Ten columns of the usual kinds: keys, numbers, exact decimals, texts, dates, a flag, a document.
const engines = [
  {
    name: "PostgreSQL",
    prefix: "TOLVANEX_TEST_PG",
    kind: "postgres",
    async direct() {
      const pool = new pg.Pool({ host: env("TOLVANEX_TEST_PG_HOST"), port: Number(env("TOLVANEX_TEST_PG_PORT")), user: env("TOLVANEX_TEST_PG_USER"), password: env("TOLVANEX_TEST_PG_PASSWORD"), database: env("TOLVANEX_TEST_PG_DATABASE"), max: 4 });
      await pool.query(`DROP TABLE IF EXISTS bench_pages;
        CREATE TABLE bench_pages (id serial PRIMARY KEY, customer text, email varchar(120), amount numeric(12,2), quantity int,
          ratio float8, created timestamptz, shipped date, active boolean, notes jsonb);
        INSERT INTO bench_pages (customer, email, amount, quantity, ratio, created, shipped, active, notes)
        SELECT 'Cliente ' || g, 'cliente' || g || '@example.com', g * 1.25, g % 97, g / 7.0, now() - g * interval '1 minute',
               current_date - (g % 365), g % 2 = 0, jsonb_build_object('n', g, 'tag', 'x' || (g % 10))
          FROM generate_series(1, ${ROWS}) g; ANALYZE bench_pages;`);
      return {
        read: (page) => Promise.all([
          pool.query({ text: "SELECT * FROM bench_pages ORDER BY id LIMIT $1 OFFSET $2", values: [PAGE, (page - 1) * PAGE], rowMode: "array" }),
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
      const pool = mysql.createPool({ host: env("TOLVANEX_TEST_MYSQL_HOST"), port: Number(env("TOLVANEX_TEST_MYSQL_PORT")), user: env("TOLVANEX_TEST_MYSQL_USER"), password: env("TOLVANEX_TEST_MYSQL_PASSWORD"), database: env("TOLVANEX_TEST_MYSQL_DATABASE"), connectionLimit: 4, multipleStatements: true, dateStrings: true, supportBigNumbers: true });
      await pool.query(`DROP TABLE IF EXISTS bench_pages;
        CREATE TABLE bench_pages (id INT AUTO_INCREMENT PRIMARY KEY, customer TEXT, email VARCHAR(120), amount DECIMAL(12,2), quantity INT,
          ratio DOUBLE, created DATETIME, shipped DATE, active BOOLEAN, notes JSON);
        INSERT INTO bench_pages (customer, email, amount, quantity, ratio, created, shipped, active, notes)
        SELECT CONCAT('Cliente ', seq), CONCAT('cliente', seq, '@example.com'), seq * 1.25, seq % 97, seq / 7.0,
               NOW() - INTERVAL seq MINUTE, CURDATE() - INTERVAL (seq % 365) DAY, seq % 2 = 0, JSON_OBJECT('n', seq, 'tag', CONCAT('x', seq % 10))
          FROM seq_1_to_${ROWS}; ANALYZE TABLE bench_pages;`);
      return {
        read: (page) => Promise.all([
          pool.query({ sql: `SELECT * FROM bench_pages ORDER BY id LIMIT ${PAGE} OFFSET ${(page - 1) * PAGE}`, rowsAsArray: true }),
          pool.query("SELECT COUNT(*) FROM bench_pages"),
        ]),
        close: () => pool.end(),
      };
    },
  },
];

async function timeReads(read) {
  for (let i = 1; i <= 5; i++) await read(i); // warm-up
  const start = performance.now();
  for (let i = 0; i < TIMED_READS; i++) await read((i % (ROWS / PAGE)) + 1);
  return (performance.now() - start) / TIMED_READS;
}

const { port, child } = await startService(work);
try {
  const idle = rssMiB(child.pid);
  console.log(`service RSS idle: ${idle.toFixed(1)} MiB`);
  for (const engine of engines) {
    const direct = await engine.direct();
    const id = `bench-${engine.kind}`;
    const database = env(`${engine.prefix}_DATABASE`);
    await call(port, "POST", "/api/connect", {
      id, name: engine.name, kind: engine.kind, host: env(`${engine.prefix}_HOST`), port: Number(env(`${engine.prefix}_PORT`)),
      username: env(`${engine.prefix}_USER`), database, status: "disconnected", password: env(`${engine.prefix}_PASSWORD`), savePassword: false,
    });
    const path = (page) => `/api/connections/${id}/databases/${encodeURIComponent(database)}/tables/bench_pages/rows?page=${page}&pageSize=${PAGE}`;
    const viaService = await timeReads(async (page) => JSON.parse(await call(port, "GET", path(page))));
    const viaDriver = await timeReads(direct.read);
    console.log(`${engine.name}: ${PAGE}-row page via service ${viaService.toFixed(1)} ms, driver ${viaDriver.toFixed(1)} ms, ratio ${(viaService / viaDriver).toFixed(2)}`);
    for (let i = 0; i < MEMORY_READS; i++) await call(port, "GET", path((i % (ROWS / PAGE)) + 1));
    console.log(`service RSS after ${MEMORY_READS} ${engine.name} page reads: ${rssMiB(child.pid).toFixed(1)} MiB`);
    await direct.close();
  }
} finally {
  child.kill("SIGTERM");
}
