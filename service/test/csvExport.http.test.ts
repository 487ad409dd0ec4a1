// The whole-table CSV download on every engine: the exact bytes of a small table, an empty
// table, the failures that still answer with a status, a reader that goes away (the statement
// ends and the session goes on), a failure after the first bytes (the reply is cut short), and a
// large table streamed with bounded memory.
import { request as httpRequest, type IncomingMessage } from "node:http";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { engineFixtures, type EngineFixture } from "./fixtures";
import { TestService, until } from "./harness";
import mysql from "mysql2/promise";
import pg from "pg";
import { mysqlAddress, mysqlRunning, pgAddress, pgRunning } from "./netServers";

interface ExportCase {
  fixture: EngineFixture;
  /** Creates "exportación" with awkward names and values, its rows inserted out of key order. */
  sampleSql: string;
  /** How the engine gives back the boolean column's true and false. */
  truth: [string, string];
  /** Creates "grande" with `rows` rows of an id and 2000 characters. */
  bigSql(rows: number): string;
  /** How many statements reading "grande" the server still runs (null: no such view). */
  running(): Promise<number | null>;
  /** Ends the server's connection that reads "grande" (none for SQLite). */
  breakRead?(): Promise<void>;
}

const fixture = (name: string) => engineFixtures.find((fx) => fx.name === name)!;
const TABLES = ["exportación", "vacia", "grande"];
/** Rows of "grande": 120 MB of CSV. */
const BIG_ROWS = 60_000;

const sampleValues = `(3, 'Marta', '', NULL, -0.125, TRUE),
  (1, 'Ana, "la jefa"', 'línea 1\nlínea 2', '{"a":[1,"x"]}', 2.5, TRUE),
  (2, 'Luis', NULL, NULL, NULL, FALSE)`;

const allCases: ExportCase[] = [
  {
    fixture: fixture("sqlite"),
    sampleSql: `CREATE TABLE "exportación" (id INTEGER PRIMARY KEY, "nombre, ""alias""" TEXT, nota TEXT, doc TEXT, monto REAL, activo BOOLEAN);
      INSERT INTO "exportación" VALUES ${sampleValues};
      CREATE TABLE vacia (id INTEGER PRIMARY KEY, nombre TEXT);`,
    truth: ["1", "0"],
    bigSql: (rows) => `CREATE TABLE grande (id INTEGER PRIMARY KEY, relleno TEXT);
      INSERT INTO grande WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < ${rows}) SELECT x, printf('%.2000c', 'x') FROM c;`,
    running: async () => null,
  },
  {
    fixture: fixture("postgres"),
    sampleSql: `CREATE TABLE "exportación" (id INT PRIMARY KEY, "nombre, ""alias""" TEXT, nota TEXT, doc JSONB, monto DOUBLE PRECISION, activo BOOLEAN);
      INSERT INTO "exportación" VALUES ${sampleValues};
      CREATE TABLE vacia (id SERIAL PRIMARY KEY, nombre TEXT);`,
    truth: ["true", "false"],
    bigSql: (rows) => `CREATE TABLE grande (id INT PRIMARY KEY, relleno TEXT);
      INSERT INTO grande SELECT g, repeat('x', 2000) FROM generate_series(1, ${rows}) g;`,
    running: () => pgRunning('FROM "public"."grande"'),
    breakRead: async () => {
      const admin = new pg.Client(pgAddress());
      await admin.connect();
      await admin.query(
        `SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE pid <> pg_backend_pid() AND strpos(query, '"grande"') > 0`,
      );
      await admin.end();
    },
  },
  {
    fixture: fixture("mysql"),
    sampleSql: `CREATE TABLE \`exportación\` (id INT PRIMARY KEY, \`nombre, "alias"\` TEXT, nota TEXT, doc JSON, monto DOUBLE, activo BOOLEAN);
      INSERT INTO \`exportación\` VALUES ${sampleValues};
      CREATE TABLE vacia (id INT AUTO_INCREMENT PRIMARY KEY, nombre TEXT);`,
    truth: ["1", "0"],
    bigSql: (rows) =>
      `CREATE TABLE grande (id INT PRIMARY KEY, relleno TEXT) SELECT seq AS id, REPEAT('x', 2000) AS relleno FROM seq_1_to_${rows};`,
    running: () => mysqlRunning("`grande`"),
    breakRead: async () => {
      const admin = await mysql.createConnection(mysqlAddress());
      const [rows] = await admin.query(
        "SELECT ID FROM information_schema.PROCESSLIST WHERE ID <> CONNECTION_ID() AND INSTR(INFO, '`grande`') > 0",
      );
      for (const { ID } of rows as { ID: number }[]) await admin.query(`KILL CONNECTION ${Number(ID)}`);
      await admin.end();
    },
  },
];
const cases = allCases.filter((c) => c.fixture.available);

describe.each(cases)("whole-table CSV on $fixture.name", { timeout: 120_000 }, (run) => {
  const fx = run.fixture;
  let service: TestService;
  const id = `csv-${fx.name}`;
  const csvPath = (table: string, profile = id) =>
    `/api/connections/${profile}/databases/${encodeURIComponent(fx.database)}/tables/${encodeURIComponent(table)}/csv`;
  const download = (table: string, headers: Record<string, string> = {}) =>
    service.send("GET", csvPath(table), { headers });
  const sql = async (text: string) => {
    const reply = await service.send("POST", `/api/connections/${id}/query`, {
      body: { sql: text, database: fx.database },
    });
    if (reply.status !== 200) throw new Error(`${text}\n→ ${reply.status} ${reply.text}`);
    return reply.json;
  };

  /** The download's reply once its headers have come, for a reader that leaves early. */
  function openDownload(table: string): Promise<IncomingMessage> {
    const headers = { Host: `127.0.0.1:${service.port}`, "Sec-Fetch-Mode": "navigate" };
    return new Promise((resolve, reject) => {
      const req = httpRequest(
        { host: "127.0.0.1", port: service.port, path: csvPath(table), headers, setHost: false, agent: false },
        resolve,
      );
      req.on("error", reject);
      req.end();
    });
  }

  beforeAll(async () => {
    service = await TestService.start();
    await service.ok("POST", "/api/connect", { ...fx.profile(), id, password: fx.password, savePassword: false });
    await sql(fx.resetSql(TABLES));
    await sql(run.sampleSql);
    await sql(run.bigSql(BIG_ROWS));
  });
  afterAll(async () => {
    await sql(fx.resetSql(TABLES)).catch(() => undefined);
    await service?.dispose();
  });

  it("writes every row in key order: BOM, quoted fields, doubled quotes, empty NULLs, JSON text", async () => {
    const reply = await download("exportación", { "Sec-Fetch-Mode": "navigate" });
    expect(reply.status).toBe(200);
    expect(reply.headers["content-type"]).toBe("text/csv;charset=utf-8");
    const file = `${fx.database}-exportación.csv`;
    expect(reply.headers["content-disposition"]).toBe(
      `attachment; filename="${file.replace("ó", "_")}"; filename*=UTF-8''${encodeURIComponent(file)}`,
    );
    const [yes, no] = run.truth;
    expect(reply.text).toBe(
      "\uFEFF" +
        [
          `"id","nombre, ""alias""","nota","doc","monto","activo"`,
          `"1","Ana, ""la jefa""","línea 1\nlínea 2","{""a"":[1,""x""]}","2.5","${yes}"`,
          `"2","Luis",,,,"${no}"`,
          `"3","Marta","",,"-0.125","${yes}"`,
        ].join("\n"),
    );
  });

  it("an empty table gives the BOM and the header alone", async () => {
    const reply = await download("vacia");
    expect(reply.status).toBe(200);
    expect(reply.text).toBe('\uFEFF"id","nombre"');
  });

  it("answers a failure before any byte with its status and error", async () => {
    const failures: [string, () => ReturnType<typeof download>, number, RegExp][] = [
      ["unknown table", () => download("no_existe"), 404, /no_existe/],
      ["profile not connected", () => service.send("GET", csvPath("exportación", "otro")), 409, /\S/],
      [
        "fetched instead of navigated to",
        () => download("exportación", { "Sec-Fetch-Mode": "cors" }),
        403,
        /rechazada/,
      ],
    ];
    for (const [what, send, status, error] of failures) {
      const reply = await send();
      expect([what, reply.status, reply.headers["content-type"]]).toEqual([
        what,
        status,
        "application/json; charset=utf-8",
      ]);
      expect(reply.json.error).toMatch(error);
    }
  });

  it("streams a large table whole while its memory stays bounded", async () => {
    const rows = BIG_ROWS;
    // A first read lets the heaps reach their working size.
    expect((await download("grande")).status).toBe(200);
    service.resetPeakMemory();
    const before = service.memory().rss;
    const reply = await download("grande");
    const growth = service.memory().peak - before;

    expect(reply.status).toBe(200);
    const lines = reply.text.split("\n");
    expect(lines).toHaveLength(rows + 1);
    expect(lines[1]).toBe(`"1","${"x".repeat(2000)}"`);
    expect(lines[rows]).toBe(`"${rows}","${"x".repeat(2000)}"`);
    // Holding the whole text would take several times the limit.
    expect(growth).toBeLessThan(100 * 1024 * 1024);
  });

  it("ends the statement when the reader goes away, and the session goes on", async () => {
    // More times than a pool has connections: one kept by a stopped export would show.
    for (let attempt = 0; attempt < 5; attempt++) {
      const reply = await openDownload("grande");
      expect(reply.statusCode).toBe(200);
      await new Promise((resolve) => reply.once("data", resolve));
      reply.destroy();
      if ((await run.running()) !== null) expect(await until(async () => (await run.running()) === 0)).toBe(true);
    }
    expect((await download("vacia")).text).toBe('\uFEFF"id","nombre"');
  });

  // Only the servers have a connection to break.
  if (run.breakRead)
    it("a failure after the first bytes cuts the download short, and the session goes on", async () => {
      const reply = await openDownload("grande");
      expect(reply.statusCode).toBe(200);
      await new Promise((resolve) => reply.once("data", resolve));
      // The service waits for this reader while the server's connection ends under it.
      reply.pause();
      expect(await until(async () => (await run.running()) === 1)).toBe(true);
      await run.breakRead!();
      let received = 0;
      const outcome = await new Promise<string>((resolve) => {
        reply.on("data", (chunk: Buffer) => (received += chunk.length));
        reply.on("close", () => resolve(reply.complete ? "complete" : "cut short"));
        reply.resume();
      });
      expect(outcome).toBe("cut short");
      expect(received).toBeLessThan(BIG_ROWS * 2000);
      expect((await download("vacia")).text).toBe('\uFEFF"id","nombre"');
    });
});
