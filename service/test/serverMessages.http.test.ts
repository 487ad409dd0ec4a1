// What the database server says during a query run reaches the reply as `messages`:
// PostgreSQL's notices and MariaDB's warnings, each run its own, within bounds, also beside
// a failure. SQLite says nothing.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { engineFixtures, type EngineFixture } from "./fixtures";
import { TestService } from "./harness";

const fixture = (name: string) => engineFixtures.find((fx) => fx.name === name)!;

interface MessageCase {
  name: string;
  sql: string;
  status?: number;
  /** Members the reply must also have. */
  reply?: Record<string, unknown>;
  /** The reply's `messages`; undefined: the member is absent. */
  messages: string[] | undefined;
}

const many = (n: number) => Array.from({ length: n }, (_, i) => `NOTICE: aviso ${i + 1}`);

const postgresCases: MessageCase[] = [
  {
    name: "a notice raised in a DO block",
    sql: "DO $$ BEGIN RAISE NOTICE 'faltan % filas', 3; END $$;",
    messages: ["NOTICE: faltan 3 filas"],
  },
  {
    name: "a warning with its detail and hint",
    sql: "DO $$ BEGIN RAISE WARNING 'cuidado' USING DETAIL = 'quedan 2', HINT = 'revisa el lote'; END $$",
    messages: ["WARNING: cuidado\nDetalle: quedan 2\nSugerencia: revisa el lote"],
  },
  {
    name: "a notice before an exception, beside the failure",
    sql: "DO $$ BEGIN RAISE NOTICE 'paso 1'; RAISE EXCEPTION 'falló el paso 2'; END $$",
    status: 400,
    reply: { error: "falló el paso 2" },
    messages: ["NOTICE: paso 1"],
  },
  {
    name: "a DROP of a table that is not there",
    sql: "DROP TABLE IF EXISTS nada",
    messages: ['NOTICE: table "nada" does not exist, skipping'],
  },
  {
    name: "notices of several statements, with the last one's rows",
    sql: "DO $$ BEGIN RAISE NOTICE 'uno'; END $$; SELECT 1 AS a; DO $$ BEGIN RAISE INFO 'dos'; END $$; SELECT 2 AS b",
    reply: { rows: [[2]] },
    messages: ["NOTICE: uno", "INFO: dos"],
  },
  {
    name: "a loop of notices, cut at the first hundred",
    sql: "DO $$ BEGIN FOR i IN 1..250 LOOP RAISE NOTICE 'aviso %', i; END LOOP; END $$",
    messages: [...many(100), "Se omitieron 150 mensajes más."],
  },
  {
    name: "long notices, cut to a total size",
    sql: "DO $$ BEGIN FOR i IN 1..20 LOOP RAISE NOTICE '%', repeat('x', 5000); END LOOP; END $$",
    messages: [...Array(7).fill(`NOTICE: ${"x".repeat(1992)}…`), "Se omitieron 13 mensajes más."],
  },
  { name: "a run without notices", sql: "SELECT 1 AS a", reply: { rows: [[1]] }, messages: undefined },
];

const WARNINGS = "avisos_de_prueba";
const mariadbCases: MessageCase[] = [
  {
    name: "an INSERT with a truncation warning",
    sql: `INSERT INTO ${WARNINGS} VALUES ('abc', 1)`,
    reply: { affectedRows: 1 },
    messages: ["Warning 1265: Data truncated for column 'x' at row 1"],
  },
  {
    name: "a SELECT with a warning",
    sql: "SELECT CAST('x' AS INT) AS n",
    reply: { rows: [[0]] },
    messages: ["Warning 1292: Truncated incorrect INTEGER value: 'x'"],
  },
  {
    name: "several warnings of one statement",
    sql: `INSERT INTO ${WARNINGS} VALUES ('abcd', 1000)`,
    messages: [
      "Warning 1265: Data truncated for column 'x' at row 1",
      "Warning 1264: Out of range value for column 'n' at row 1",
    ],
  },
  {
    name: "a note of a DROP of a table that is not there",
    sql: "DROP TABLE IF EXISTS nada",
    messages: ["Note 1051: Unknown table 'tolvanex_test.nada'"],
  },
  // The server keeps only the warnings of the last statement that had any, and a later
  // statement that reads a table clears them: the others are counted.
  {
    name: "several statements with warnings",
    sql: `INSERT INTO ${WARNINGS} VALUES ('abc', 1); INSERT INTO ${WARNINGS} VALUES ('xy', 999); SELECT 1 AS a`,
    reply: { rows: [[1]] },
    messages: [
      "Warning 1264: Out of range value for column 'n' at row 1",
      "El servidor ya no conserva 1 advertencia más de esta ejecución.",
    ],
  },
  {
    name: "warnings cleared by a later statement",
    sql: `INSERT INTO ${WARNINGS} VALUES ('abcd', 1000); SELECT COUNT(*) > 0 AS hay FROM ${WARNINGS}`,
    reply: { rows: [[1]] },
    messages: ["El servidor ya no conserva 2 advertencias más de esta ejecución."],
  },
  { name: "a run without warnings", sql: `INSERT INTO ${WARNINGS} VALUES ('ok', 1)`, messages: undefined },
  { name: "a failure", sql: "SELECT nada FROM nada", status: 400, messages: undefined },
];

const engines: { fixture: EngineFixture; setup: string[]; cases: MessageCase[] }[] = [
  { fixture: fixture("postgres"), setup: [], cases: postgresCases },
  {
    fixture: fixture("mysql"),
    // Without the strict mode, a value that does not fit is stored cut, with a warning.
    setup: ["SET SESSION sql_mode = ''", `CREATE OR REPLACE TABLE ${WARNINGS} (x varchar(2), n tinyint)`],
    cases: mariadbCases,
  },
  {
    fixture: fixture("sqlite"),
    setup: [],
    cases: [{ name: "any run", sql: "DROP TABLE IF EXISTS nada; SELECT 1", messages: undefined }],
  },
];

describe.each(engines.filter((engine) => engine.fixture.available))(
  "server messages on $fixture.name",
  ({ fixture, setup, cases }) => {
    let service: TestService;
    const id = `mensajes-${fixture.name}`;
    const query = (sql: string) =>
      service.send("POST", `/api/connections/${id}/query`, { body: { sql, database: fixture.database } });

    beforeAll(async () => {
      service = await TestService.start();
      await service.ok("POST", "/api/connect", {
        ...fixture.profile(),
        id,
        password: fixture.password,
        savePassword: false,
      });
      // On the editor's connection to the database, which the runs below share.
      for (const sql of setup) expect((await query(sql)).status).toBe(200);
    });
    afterAll(async () => {
      await service?.dispose();
    });

    it.each(cases)("$name", async ({ sql, status = 200, reply: members, messages }) => {
      const reply = await query(sql);
      expect(reply.status).toBe(status);
      if (members) expect(reply.json).toMatchObject(members);
      expect(reply.json.messages).toEqual(messages);
    });

    it.runIf(fixture.name === "postgres")("gives overlapping runs each their own notices", async () => {
      const slow = query("DO $$ BEGIN PERFORM pg_sleep(0.5); RAISE NOTICE 'lenta'; END $$");
      const quick = query("DO $$ BEGIN RAISE NOTICE 'rápida'; END $$");
      expect((await slow).json.messages).toEqual(["NOTICE: lenta"]);
      expect((await quick).json.messages).toEqual(["NOTICE: rápida"]);
    });

    it.runIf(fixture.name === "mysql")("asks for warnings only after a statement that had some", async () => {
      const shown = async () => Number((await query("SHOW SESSION STATUS LIKE 'Com_show_warnings'")).json.rows[0][1]);
      const before = await shown();
      await query(`INSERT INTO ${WARNINGS} VALUES ('ok', 2)`);
      expect(await shown()).toBe(before);
      await query(`INSERT INTO ${WARNINGS} VALUES ('abc', 2)`);
      expect(await shown()).toBe(before + 1);
    });
  },
);
