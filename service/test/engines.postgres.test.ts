import pg from "pg";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { queryAll } from "./querySink";
import type { Engine } from "../src/engines/engine";
import { openPostgres } from "../src/engines/postgres";
import { splitTableName, tableDisplayName } from "../src/engines/postgresTableNames";
import { pgAddress, uniqueName } from "./netServers";

const schema = uniqueName("ventas");
/** How the lists spell the table "pedidos "2024"" of that schema. */
const pedidosListed = `${schema}."pedidos ""2024"""`;
const db = () => pgAddress().database!;
let engine: Engine;
let admin: pg.Client;

beforeAll(async () => {
  engine = await openPostgres(pgAddress());
  admin = new pg.Client({ ...pgAddress(), user: pgAddress().user, database: db() });
  await admin.connect();
  await admin.query(`CREATE SCHEMA ${schema}`);
  await admin.query(
    `CREATE TABLE ${schema}."pedidos ""2024""" (id bigint PRIMARY KEY, cliente text, total numeric(10,2), creado date, nota varchar(20))`,
  );
  await admin.query(
    `INSERT INTO ${schema}."pedidos ""2024""" SELECT g, 'cliente ' || (g % 3), g * 1.5, DATE '2024-01-01' + g, NULL FROM generate_series(1, 30) g`,
  );
  await admin.query(`CREATE TABLE ${schema}.lineas (pedido int, linea int, qty int, PRIMARY KEY (linea, pedido))`);
  await admin.query(`INSERT INTO ${schema}.lineas VALUES (1, 1, 5), (1, 2, 7)`);
  await admin.query(`CREATE TABLE ${schema}.sin_clave (v text)`);
  await admin.query(`CREATE VIEW ${schema}.vista AS SELECT 1 AS uno`);
}, 30000);

afterAll(async () => {
  await admin?.query(`DROP SCHEMA IF EXISTS ${schema} CASCADE`);
  await admin?.end();
  await engine?.close();
});

describe("table names", () => {
  it.each([
    ["public", "clientes", "clientes"],
    ["ventas", "pedidos", "ventas.pedidos"],
    ["public", "a.b", '"a.b"'],
    ["s.x", "t", '"s.x".t'],
    ["s", "x.t", 's."x.t"'],
    ["s", 'a"b', 's."a""b"'],
    ["public", "con espacio & /", "con espacio & /"],
  ])("%s + %s is listed as %s and split back", (schemaName, name, listed) => {
    expect(tableDisplayName(schemaName, name)).toBe(listed);
    expect(splitTableName(listed)).toEqual({ schema: schemaName, name });
  });

  it.each(["a.b.c", 's.x"t', '"sin cierre', '"a"b', "", ".t", "s.", "s..t", '"a".'])("%s names no table", (listed) => {
    expect(() => splitTableName(listed)).toThrow(`No existe la tabla ${listed}.`);
  });
});

describe("PostgreSQL engine", () => {
  it("lists the databases the user may connect to, without templates, and the server version", async () => {
    const databases = await engine.databases();
    expect(databases).toEqual(expect.arrayContaining(["postgres", "tolvanex_test", "tolvanex_test2"]));
    expect(databases).not.toContain("template1");
    expect(await engine.version()).toMatch(/^15\.\d+/);
  });

  it("runs several statements and answers with the last result set and the rows affected", async () => {
    const result = await queryAll(
      engine,
      db(),
      `UPDATE ${schema}.lineas SET qty = qty; SELECT 1 AS a, 2 AS a; UPDATE ${schema}.lineas SET qty = qty WHERE linea = 1;`,
    );
    expect(result.columns).toEqual([
      { name: "a", type: "integer" },
      { name: "a", type: "integer" },
    ]);
    expect(result.rows).toEqual([[1, 2]]);
    expect(result.affectedRows).toBe(3);
    expect(await queryAll(engine, null, "-- nada")).toEqual({ columns: [], rows: [], affectedRows: 0 });
  });

  it("keeps values exact: big integers and decimals as text, dates as the server wrote them", async () => {
    const { rows, columns } = await queryAll(
      engine,
      db(),
      `SET TimeZone = 'America/Mexico_City';
       SELECT 9007199254740993::int8 AS big, 42::int8 AS small, 0.1::numeric(5,2) AS dec, 1.5::float8 AS f,
              'NaN'::float8 AS nan, '-0'::float8 AS nz, '-0'::float4 AS nz4, DATE '2024-03-05' AS d, TIMESTAMPTZ '2024-03-05 10:20:00+00' AS tz,
              TIMESTAMP '2024-03-05 10:20:00.123' AS ts, TIME '23:59:59' AS t, INTERVAL '1 day 2 hours' AS i,
              '{"a": [1, null]}'::jsonb AS j, '\\x00ff'::bytea AS b, true AS yes, NULL::text AS nothing, ARRAY[1,2] AS arr`,
    );
    expect(rows[0]).toEqual([
      "9007199254740993",
      42,
      "0.10",
      1.5,
      "NaN",
      "-0",
      "-0",
      "2024-03-05",
      "2024-03-05 04:20:00-06",
      "2024-03-05 10:20:00.123",
      "23:59:59",
      "1 day 02:00:00",
      { a: [1, null] },
      "0x00ff",
      true,
      null,
      "{1,2}",
    ]);
    expect(columns.map((c) => c.type)).toContain("timestamp with time zone");
  });

  it("shows a json document as stored, and a jsonb one structured unless a double would change one of its numbers", async () => {
    const { rows } = await queryAll(
      engine,
      db(),
      `SELECT '{"b": 1,  "a": [1, 2], "b": 2, "10": 0}'::json, '"texto"'::json, '1e400'::json,
              '{"id": 12345678901234567890, "x": 1.10}'::jsonb, '[-9007199254740993]'::jsonb,
              '{"code": "12345678901234567890", "price": 2.50, "n": -1e2, "tiny": 0.000001}'::jsonb`,
    );
    expect(rows[0]).toEqual([
      '{"b": 1,  "a": [1, 2], "b": 2, "10": 0}',
      '"texto"',
      "1e400",
      '{"x": 1.10, "id": 12345678901234567890}',
      "[-9007199254740993]",
      { code: "12345678901234567890", price: 2.5, n: -100, tiny: 0.000001 },
    ]);
  });

  it("keeps a json document as stored when another column of its row is saved, and names a row by a jsonb key", async () => {
    const documentos = `${schema}.documentos`;
    const porDocumento = `${schema}.por_documento`;
    const stored = ['{"b": 1,  "a": 2, "b": 3}', '[1,  2, {"z": 0, "z": 1}]'];
    await admin.query(`CREATE TABLE ${documentos} (id int PRIMARY KEY, doc json, nota text);
      INSERT INTO ${documentos} VALUES (1, '${stored[0]}', 'a'), (2, '${stored[1]}', 'b');
      CREATE TABLE ${porDocumento} (k jsonb PRIMARY KEY, nota text);
      INSERT INTO ${porDocumento} VALUES ('{"a": 1, "b": [2.50, null]}', 'a'), ('{"a": 1}', 'b')`);
    try {
      const page = await engine.rows(db(), documentos, { page: 1, pageSize: 10 });
      expect(page.rows).toEqual([
        [1, stored[0], "a"],
        [2, stored[1], "b"],
      ]);
      await engine.updateRow(db(), documentos, { id: 1 }, { nota: "cambiada" });
      // The text shown, saved back unchanged, is stored again as it was.
      await engine.updateRow(db(), documentos, { id: 2 }, { doc: String(page.rows[1][1]), nota: "también" });
      expect((await admin.query(`SELECT doc::text AS doc, nota FROM ${documentos} ORDER BY id`)).rows).toEqual([
        { doc: stored[0], nota: "cambiada" },
        { doc: stored[1], nota: "también" },
      ]);

      const keyed = await engine.rows(db(), porDocumento, { page: 1, pageSize: 10 });
      expect(keyed.rows.map((row) => row[0])).toEqual([{ a: 1 }, { a: 1, b: [2.5, null] }]);
      await engine.updateRow(db(), porDocumento, { k: keyed.rows[1][0] }, { nota: "cambiada" });
      await engine.deleteRow(db(), porDocumento, { k: keyed.rows[0][0] });
      expect((await engine.rows(db(), porDocumento, { page: 1, pageSize: 10 })).rows).toEqual([
        [{ a: 1, b: [2.5, null] }, "cambiada"],
      ]);
    } finally {
      await admin.query(`DROP TABLE ${documentos}, ${porDocumento}`);
    }
  });

  it("takes a domain over bytea for bytes, as a key and as a typed value", async () => {
    const bytes = `${schema}.bytes_de_dominio`;
    await admin.query(`CREATE DOMAIN ${schema}.huella AS bytea; CREATE DOMAIN ${schema}.huella_corta AS ${schema}.huella;
      CREATE TABLE ${bytes} (k ${schema}.huella PRIMARY KEY, v ${schema}.huella_corta);
      INSERT INTO ${bytes} VALUES ('\\x00ff', '\\x01'), ('\\x0a', NULL)`);
    try {
      const keys = (await engine.rows(db(), bytes, { page: 1, pageSize: 10 })).rows.map((row) => row[0]);
      expect(keys).toEqual(["0x00ff", "0x0a"]);
      await engine.updateRow(db(), bytes, { k: keys[0] }, { v: "0x0102" });
      await engine.deleteRow(db(), bytes, { k: keys[1] });
      expect((await engine.rows(db(), bytes, { page: 1, pageSize: 10 })).rows).toEqual([["0x00ff", "0x0102"]]);
    } finally {
      await admin.query(`DROP TABLE ${bytes}; DROP DOMAIN ${schema}.huella_corta, ${schema}.huella`);
    }
  });

  it("keeps the editor's transaction open across runs without touching pooled reads", async () => {
    await queryAll(engine, db(), `BEGIN; INSERT INTO ${schema}.sin_clave VALUES ('borrador')`);
    expect((await engine.rows(db(), `${schema}.sin_clave`, { page: 1, pageSize: 10 })).total).toBe(0);
    expect((await queryAll(engine, db(), `SELECT count(*) FROM ${schema}.sin_clave`)).rows).toEqual([[1]]);
    await queryAll(engine, db(), "ROLLBACK");
    expect((await queryAll(engine, db(), `SELECT count(*) FROM ${schema}.sin_clave`)).rows).toEqual([[0]]);
  });

  // The editor has no data to send to a COPY and shows none it receives: COPY ... TO STDOUT
  // counts its rows, COPY ... FROM STDIN fails, alone or among other statements, and the
  // connection goes on serving the editor.
  it.each([
    ["alone", ""],
    ["after another statement", "DO $$ BEGIN END $$; "],
  ])("runs COPY through standard input and output %s and goes on", async (_case, before) => {
    const lineas = `${schema}.lineas`;
    expect(await queryAll(engine, db(), `${before}COPY ${lineas} TO STDOUT`)).toEqual({
      columns: [],
      rows: [],
      affectedRows: 2,
    });
    await expect(queryAll(engine, db(), `${before}COPY ${lineas} FROM STDIN`)).rejects.toThrow(
      "COPY from stdin failed: El editor no envía datos a COPY FROM STDIN.",
    );
    expect((await queryAll(engine, db(), `SELECT count(*) FROM ${lineas}`)).rows).toEqual([[2]]);
  });

  it("lists user tables and views with schema-qualified names, summaries and columns", async () => {
    const tables = await engine.tables(db());
    const mine = tables.filter((t) => t.startsWith(`${schema}.`));
    expect(mine).toEqual([`${schema}.lineas`, pedidosListed, `${schema}.sin_clave`, `${schema}.vista`]);
    expect(tables.some((t) => t.startsWith("pg_catalog.") || t.startsWith("information_schema."))).toBe(false);

    const summaries = await engine.tableSummaries(db());
    const pedidos = summaries.find((s) => s.name === pedidosListed)!;
    expect(pedidos).toMatchObject({ rows: 30, engine: "heap", createdDate: null, collation: null });
    expect(Number(pedidos.dataLength)).toBeGreaterThan(0);
    expect(summaries.find((s) => s.name === `${schema}.vista`)).toMatchObject({ rows: null, dataLength: null });

    const columns = await engine.columns(db());
    expect(columns[pedidosListed]).toEqual([
      { name: "id", type: "bigint" },
      { name: "cliente", type: "text" },
      { name: "total", type: "numeric(10,2)" },
      { name: "creado", type: "date" },
      { name: "nota", type: "character varying(20)" },
    ]);
  });

  it("reads pages in key order or sorted, with the total and the primary key", async () => {
    const table = pedidosListed;
    const page = await engine.rows(db(), table, { page: 2, pageSize: 10 });
    expect(page.total).toBe(30);
    expect(page.primaryKeys).toEqual(["id"]);
    expect(page.rows.map((r) => r[0])).toEqual([11, 12, 13, 14, 15, 16, 17, 18, 19, 20]);
    expect(page.rows[0]).toEqual([11, "cliente 2", "16.50", "2024-01-12", null]);

    const sorted = await engine.rows(db(), table, {
      page: 1,
      pageSize: 3,
      sort: { column: "cliente", direction: "desc" },
    });
    expect(sorted.rows.map((r) => [r[1], r[0]])).toEqual([
      ["cliente 2", 2],
      ["cliente 2", 5],
      ["cliente 2", 8],
    ]);
    const composite = await engine.rows(db(), `${schema}.lineas`, { page: 1, pageSize: 10 });
    expect(composite.primaryKeys).toEqual(["linea", "pedido"]);
    await expect(
      engine.rows(db(), table, { page: 1, pageSize: 10, sort: { column: "x; DROP", direction: "asc" } }),
    ).rejects.toThrow(`La columna x; DROP no existe en la tabla ${table}.`);
    await expect(engine.rows(db(), `${schema}.nada`, { page: 1, pageSize: 10 })).rejects.toThrow(
      `No existe la tabla ${schema}.nada.`,
    );
  });

  it("changes exactly one row by its key, and rolls back or refuses anything else", async () => {
    const table = pedidosListed;
    await engine.updateRow(db(), table, { id: 3 }, { cliente: "Ana", total: "9.99", creado: "" });
    expect(
      (await queryAll(engine, db(), `SELECT cliente, total, creado FROM ${schema}."pedidos ""2024""" WHERE id = 3`))
        .rows,
    ).toEqual([["Ana", "9.99", null]]);
    await engine.updateRow(db(), table, { id: "4" }, { cliente: "" });
    expect(
      (await queryAll(engine, db(), `SELECT cliente FROM ${schema}."pedidos ""2024""" WHERE id = 4`)).rows,
    ).toEqual([[""]]);

    await expect(engine.updateRow(db(), table, { id: 999 }, { cliente: "x" })).rejects.toThrow(
      "No se encontró el registro",
    );
    await expect(engine.updateRow(db(), table, { cliente: "Ana" }, { nota: "x" })).rejects.toThrow(
      "La clave del registro debe indicar exactamente: id.",
    );
    await expect(engine.updateRow(db(), `${schema}.sin_clave`, { v: "a" }, { v: "b" })).rejects.toThrow(
      "no tiene clave primaria",
    );
    await expect(engine.updateRow(db(), table, { id: 5 }, { total: "no es número" })).rejects.toThrow(/numeric/);

    await engine.insertRow(db(), `${schema}.lineas`, { pedido: "2", linea: "1", qty: "3" });
    await engine.deleteRow(db(), `${schema}.lineas`, { linea: 1, pedido: 1 });
    expect((await engine.rows(db(), `${schema}.lineas`, { page: 1, pageSize: 10 })).rows).toEqual([
      [2, 1, 3],
      [1, 2, 7],
    ]);
    await expect(engine.deleteRow(db(), `${schema}.lineas`, { linea: 1, pedido: 1 })).rejects.toThrow(
      "No se encontró el registro",
    );
  });

  it("lists tables whose schema or name holds a full stop apart, and each operation reaches its own", async () => {
    // Schema "<s>.x" with table "t", and schema "<s>" with table "x.t": once both read "<s>.x.t".
    const s = uniqueName("s");
    await admin.query(`CREATE SCHEMA "${s}.x"; CREATE SCHEMA ${s};
      CREATE TABLE "${s}.x".t (id int PRIMARY KEY, origen text); INSERT INTO "${s}.x".t VALUES (1, 'esquema con punto');
      CREATE TABLE ${s}."x.t" (id int PRIMARY KEY, origen text); INSERT INTO ${s}."x.t" VALUES (1, 'tabla con punto')`);
    try {
      const first = `"${s}.x".t`;
      const second = `${s}."x.t"`;
      expect((await engine.tables(db())).filter((t) => t.includes(s))).toEqual([second, first]);
      expect(Object.keys(await engine.columns(db())).filter((t) => t.includes(s))).toEqual([second, first]);
      expect((await engine.rows(db(), first, { page: 1, pageSize: 10 })).rows).toEqual([[1, "esquema con punto"]]);
      expect((await engine.rows(db(), second, { page: 1, pageSize: 10 })).rows).toEqual([[1, "tabla con punto"]]);

      await engine.updateRow(db(), first, { id: 1 }, { origen: "cambiada" });
      await engine.tableAction(db(), second, "empty");
      expect((await admin.query(`SELECT origen FROM "${s}.x".t`)).rows).toEqual([{ origen: "cambiada" }]);
      expect((await admin.query(`SELECT count(*)::int AS n FROM ${s}."x.t"`)).rows).toEqual([{ n: 0 }]);
      // The old spelling names neither table.
      await expect(engine.rows(db(), `${s}.x.t`, { page: 1, pageSize: 10 })).rejects.toThrow(
        `No existe la tabla ${s}.x.t.`,
      );
    } finally {
      await admin.query(`DROP SCHEMA "${s}.x" CASCADE; DROP SCHEMA ${s} CASCADE`);
    }
  });

  // Creating, emptying, truncating and dropping tables is the cross-engine table's (data.test.ts).
  it("drops a view with the table action", async () => {
    await engine.tableAction(db(), `${schema}.vista`, "drop");
    expect(await engine.tables(db())).not.toContain(`${schema}.vista`);
  });
});
