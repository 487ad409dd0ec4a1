// Query runs over HTTP on every engine: a large reply is streamed with bounded memory, a
// reader that goes away ends the statement, and the cancel operation stops a long one, also
// through an SSH tunnel. The session stays usable after each.
import { request as httpRequest, type ClientRequest, type IncomingMessage } from "node:http";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { engineFixtures, type EngineFixture } from "./fixtures";
import { readByService, TestService, until } from "./harness";
import { mysqlRunning, pgRunning, ssh } from "./netServers";

interface RunCase {
  name: string;
  fixture: EngineFixture;
  /** Members added to the fixture's profile (a tunnel). */
  extra?: Record<string, unknown>;
  /** `rows` rows of an id and 2000 characters. */
  big(rows: number): string;
  /** Rows without end, as fast as they are read. */
  endless: string;
  /** MANY short rows, which take a while to read. */
  many: string;
  /** A statement that runs long before its first row. */
  long: string;
  /** A statement that answers [[7]] after a second or two. */
  brief: string;
  /** Many rows, then a failure. */
  failsLate: string;
  /** How many statements holding `text` the server still runs for the session (null: no such view). */
  running(text: string): Promise<number | null>;
}

const MANY = 2_000_000;

const fixture = (name: string) => engineFixtures.find((fx) => fx.name === name)!;

const sqlite: Omit<RunCase, "name" | "extra"> = {
  fixture: fixture("sqlite"),
  big: (rows) =>
    `WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < ${rows}) SELECT x, printf('%.2000c', 'x') FROM c`,
  endless: "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT x FROM c",
  many: `WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < ${MANY}) SELECT x FROM c`,
  long: "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT x FROM c",
  brief:
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 2000000) SELECT 7 AS siete FROM (SELECT max(x) FROM c)",
  failsLate:
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 20000) SELECT x, CASE WHEN x < 15000 THEN x ELSE json('mal') END FROM c",
  running: async () => null,
};

// A set-returning function in the select list streams; one in FROM is read whole first.
const postgres: Omit<RunCase, "name" | "extra"> = {
  fixture: fixture("postgres"),
  big: (rows) => `SELECT generate_series(1, ${rows}) AS id, repeat('x', 2000) AS relleno`,
  endless: "SELECT generate_series(1, 1000000000) AS id",
  many: `SELECT generate_series(1, ${MANY}) AS id`,
  long: "SELECT pg_sleep(30)",
  brief: "SELECT 7 AS siete FROM pg_sleep(2)",
  failsLate: "SELECT g, 1 / (1500 - g) FROM generate_series(1, 2000) g",
  running: pgRunning,
};

const mariadb: Omit<RunCase, "name" | "extra"> = {
  fixture: fixture("mysql"),
  big: (rows) => `SELECT seq, REPEAT('x', 2000) FROM seq_1_to_${rows}`,
  endless: "SELECT seq FROM seq_1_to_1000000000",
  many: `SELECT seq FROM seq_1_to_${MANY}`,
  long: "SELECT SLEEP(30)",
  brief: "SELECT 7 AS siete FROM (SELECT SLEEP(2)) AS s",
  failsLate: "SELECT seq, IF(seq < 15000, seq, (SELECT 1 UNION SELECT 2)) FROM seq_1_to_20000",
  running: mysqlRunning,
};

const tunnel = { ssh: { enabled: true, host: ssh.host(), port: ssh.port(), username: ssh.user() } };
const throughTunnel = { host: "127.0.0.1" }; // the database as the SSH server sees it

const allCases: RunCase[] = [
  { name: "sqlite", ...sqlite },
  { name: "postgres", ...postgres },
  { name: "mariadb", ...mariadb },
  { name: "postgres through a tunnel", ...postgres, extra: { ...tunnel, ...throughTunnel } },
  { name: "mariadb through a tunnel", ...mariadb, extra: { ...tunnel, ...throughTunnel } },
];
const cases = allCases.filter((c) => c.fixture.available && (!c.extra || ssh.port() !== 0));

// Large replies take a while on a busy machine.
describe.each(cases)("query runs on $name", { timeout: 120_000 }, (run) => {
  let service: TestService;
  const id = `consultas-${run.name.replace(/\W+/g, "-")}`;
  const database = run.fixture.database;
  const queryPath = `/api/connections/${id}/query`;
  const query = (sql: string) => service.send("POST", queryPath, { body: { sql, database } });

  /** The request of `sql` as it goes out, and its reply once its headers have come; `leave` ends the request. */
  function startQuery(sql: string, leave?: AbortSignal): { request: ClientRequest; reply: Promise<IncomingMessage> } {
    const body = JSON.stringify({ sql, database });
    const headers = {
      Host: `127.0.0.1:${service.port}`,
      "Content-Type": "application/json",
      "Content-Length": String(Buffer.byteLength(body)),
    };
    let request!: ClientRequest;
    const reply = new Promise<IncomingMessage>((resolve, reject) => {
      request = httpRequest(
        {
          host: "127.0.0.1",
          port: service.port,
          method: "POST",
          path: queryPath,
          headers,
          setHost: false,
          agent: false,
          signal: leave,
        },
        resolve,
      );
      request.on("error", reject);
      request.end(body);
    });
    return { request, reply };
  }
  const openQuery = (sql: string, leave?: AbortSignal) => startQuery(sql, leave).reply;

  const connect = () =>
    service.ok("POST", "/api/connect", {
      ...run.fixture.profile(),
      ...run.extra,
      id,
      password: run.fixture.password,
      savePassword: false,
    });

  beforeAll(async () => {
    service = await TestService.start();
    if (run.extra)
      await service.ok("POST", `/api/connections/${id}/ssh-secret`, {
        username: ssh.user(),
        password: ssh.password(),
        passphrase: "",
      });
    await connect();
  });
  afterAll(async () => {
    await service?.dispose();
  });

  // Statements before the last one, with a result set of their own or none, leave it streamed.
  it.each([
    ["alone", ""],
    [
      "after other statements",
      "DROP TABLE IF EXISTS tmp_antes; SELECT 'antes' AS otra; CREATE TEMPORARY TABLE tmp_antes (x int); ",
    ],
  ])(
    "streams a large reply as complete JSON while its memory stays bounded: the statement %s",
    async (_name, before) => {
      const rows = 60_000;
      // A first, smaller run lets the heaps reach their working size.
      expect((await query(run.big(rows / 4))).status).toBe(200);
      service.resetPeakMemory();
      const rssBefore = service.memory().rss;
      const reply = await query(before + run.big(rows));
      const growth = service.memory().peak - rssBefore;

      expect(reply.status).toBe(200);
      expect(reply.json.columns).toHaveLength(2);
      expect(reply.json.rows).toHaveLength(rows);
      expect(reply.json.rows[0]).toEqual([1, "x".repeat(2000)]);
      expect(reply.json.rows[rows - 1][0]).toBe(rows);
      expect(reply.json).toMatchObject({ affectedRows: 0, durationMs: expect.any(Number) });
      // A reply of 120 MB: holding it whole would take several times that.
      expect(reply.text.length).toBeGreaterThan(120e6);
      expect(growth).toBeLessThan(100 * 1024 * 1024);
    },
  );

  it.each([
    ["alone", ""],
    ["after another statement", "SELECT 'antes' AS otra; "],
  ])(
    "a statement %s that fails after its first rows ends the reply with the failure, and the next one runs",
    async (_name, before) => {
      const reply = await query(before + run.failsLate);
      expect(reply.status).toBe(200);
      expect(reply.json.rows.length).toBeGreaterThan(0);
      expect(reply.json.error).toMatch(/\S/);
      expect((await query("SELECT 1")).json.rows).toEqual([[1]]);
    },
  );

  it("ends the statement when the reader goes away, and runs the next one", async () => {
    const reply = await openQuery(run.endless);
    expect(reply.statusCode).toBe(200);
    await new Promise((resolve) => reply.once("data", resolve));
    reply.destroy();
    if ((await run.running(run.endless)) !== null) {
      expect(await until(async () => (await run.running(run.endless)) === 0)).toBe(true);
    }
    expect((await query("SELECT 1")).json.rows).toEqual([[1]]);
  });

  // The runs of one editor connection take turns: one that its reader leaves while it waits
  // must neither run later nor stop the statement of the run before it.
  it("a run left by its reader while it waits for its turn never runs, and stops nothing", async () => {
    const table = `esperada_${id.replace(/\W+/g, "_")}`;
    expect((await query(`DROP TABLE IF EXISTS ${table}`)).status).toBe(200);
    const first = query(run.brief);
    if ((await run.running(run.brief)) !== null)
      expect(await until(async () => (await run.running(run.brief)) === 1)).toBe(true);
    const leave = new AbortController();
    const waiting = startQuery(`CREATE TABLE ${table} (x int)`, leave.signal);
    waiting.reply.catch(() => undefined);
    await readByService(waiting.request);
    leave.abort();
    expect((await first).json).toMatchObject({ rows: [[7]] });
    expect((await query(`SELECT * FROM ${table}`)).status).toBe(400);
  });

  it("cancels a long statement, which fails with its own text, and runs the next one", async () => {
    const cancel = () => service.send("POST", `${queryPath}/cancel`);
    const nothing = await cancel();
    expect(nothing.status).toBe(409);
    expect(nothing.json.error).toBe("No hay ninguna consulta en ejecución.");

    const long = query(run.long);
    expect(await until(async () => (await cancel()).status === 200)).toBe(true);
    const reply = await long;
    expect(reply.json.error).toBe("Consulta cancelada.");
    expect((await query("SELECT 1")).json.rows).toEqual([[1]]);
    expect((await service.ok("GET", "/api/sessions")).connectionIds).toContain(id);
  });

  // "Refrescar" connects the profile again: the session is replaced, and the old one closes
  // once the statements it runs have ended.
  it("lets a statement under way end with its rows while its profile connects again", async () => {
    const reply = query(run.brief);
    if ((await run.running(run.brief)) !== null)
      expect(await until(async () => (await run.running(run.brief)) === 1)).toBe(true);
    await connect();
    expect((await reply).json).toMatchObject({ rows: [[7]] });
    expect((await query("SELECT 1")).json.rows).toEqual([[1]]);
  });

  it("stops a statement under way that the session it was started in no longer holds", async () => {
    const long = query(run.long);
    if ((await run.running(run.long)) !== null)
      expect(await until(async () => (await run.running(run.long)) === 1)).toBe(true);
    await connect();
    expect(await until(async () => (await service.send("POST", `${queryPath}/cancel`)).status === 200)).toBe(true);
    expect((await long).json.error).toBe("Consulta cancelada.");
    expect((await query("SELECT 1")).json.rows).toEqual([[1]]);
  });

  /** The reply to `sql`, cancelled once its first rows have come. */
  async function cancelledOnceRowsCome(sql: string) {
    const reply = await openQuery(sql);
    const chunks: Buffer[] = [];
    reply.on("data", (chunk: Buffer) => chunks.push(chunk));
    // The reader holds back after the first rows, so that a run that sends its rows faster than
    // the test polls is still under way when the cancel comes.
    reply.once("data", () => reply.pause());
    const ended = new Promise((resolve) => reply.once("end", resolve));
    expect(await until(async () => chunks.length > 0)).toBe(true);
    expect((await service.send("POST", `${queryPath}/cancel`)).status).toBe(200);
    reply.resume();
    await ended;
    return JSON.parse(Buffer.concat(chunks).toString());
  }

  it("cancels a statement whose rows are on their way: the reply ends with the cancel, and the next one runs", async () => {
    const json = await cancelledOnceRowsCome(run.many);
    expect(json.error).toBe("Consulta cancelada.");
    expect(json.rows.length).toBeLessThan(MANY);
    expect((await query("SELECT 1")).json.rows).toEqual([[1]]);
  });

  // PostgreSQL has done such a write before its first row is sent, and keeps it unless the
  // cancel reaches the server while it still works.
  it.runIf(run.name.startsWith("postgres"))(
    "a cancel while a write's returned rows are on their way reports what was kept",
    async () => {
      const table = `devueltas_${id.replace(/\W+/g, "_")}`;
      const written = 300_000;
      expect((await query(`DROP TABLE IF EXISTS ${table}; CREATE TABLE ${table} (id int)`)).status).toBe(200);
      const json = await cancelledOnceRowsCome(
        `INSERT INTO ${table} SELECT generate_series(1, ${written}) RETURNING id`,
      );
      const kept = (await query(`SELECT count(*)::int FROM ${table}`)).json.rows[0][0];
      expect(json.error === "Consulta cancelada." ? 0 : written).toBe(kept);
    },
  );
});
