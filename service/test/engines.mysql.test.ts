import mysql from "mysql2/promise";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { queryAll } from "./querySink";
import type { Engine } from "../src/engines/engine";
import { openMysql } from "../src/engines/mysql";
import { mysqlAddress, uniqueName } from "./netServers";

const db = () => mysqlAddress().database!;
const pedidos = uniqueName("pedidos`raro");
const lineas = uniqueName("lineas");
const sinClave = uniqueName("sin_clave");
const vista = uniqueName("vista");
const dosListas = uniqueName("dos_listas");
const q = (name: string) => `\`${name.replace(/`/g, "``")}\``;
let engine: Engine;
let admin: mysql.Connection;

beforeAll(async () => {
  engine = await openMysql(mysqlAddress());
  admin = await mysql.createConnection({ ...mysqlAddress(), multipleStatements: true });
  await admin.query(`
    CREATE TABLE ${q(pedidos)} (id BIGINT PRIMARY KEY, cliente VARCHAR(40), total DECIMAL(10,2), creado DATE, activo BIT(1), datos VARBINARY(4));
    CREATE TABLE ${q(lineas)} (pedido INT, linea INT, qty INT, PRIMARY KEY (linea, pedido));
    CREATE TABLE ${q(sinClave)} (v TEXT);
    CREATE VIEW ${q(vista)} AS SELECT 1 AS uno;
    INSERT INTO ${q(lineas)} VALUES (1, 1, 5), (1, 2, 7);`);
  const values = Array.from(
    { length: 30 },
    (_, i) =>
      `(${i + 1}, 'cliente ${(i + 1) % 3}', ${(i + 1) * 1.5}, DATE '2024-01-01' + INTERVAL ${i + 1} DAY, 1, x'00ff')`,
  );
  await admin.query(`INSERT INTO ${q(pedidos)} VALUES ${values.join(", ")}`);
  await admin.query(`CREATE PROCEDURE ${q(dosListas)}() BEGIN SELECT 1 AS a; SELECT 2 AS b; END`);
}, 30000);

afterAll(async () => {
  await admin?.query(`DROP PROCEDURE IF EXISTS ${q(dosListas)}`);
  await admin?.query(
    `DROP VIEW IF EXISTS ${q(vista)}; DROP TABLE IF EXISTS ${q(pedidos)}, ${q(lineas)}, ${q(sinClave)}`,
  );
  await admin?.end();
  await engine?.close();
});

describe("MySQL engine (MariaDB)", () => {
  it("lists the user's databases without the system ones, and the server version", async () => {
    const databases = await engine.databases();
    expect(databases).toEqual(expect.arrayContaining(["tolvanex_test", "tolvanex_test2"]));
    expect(databases).not.toContain("information_schema");
    expect(databases).not.toContain("mysql");
    expect(await engine.version()).toMatch(/MariaDB/);
  });

  it("runs several statements and answers with the last result set and the rows affected", async () => {
    const result = await queryAll(
      engine,
      db(),
      `UPDATE ${q(lineas)} SET qty = qty + 0; SELECT 1 AS a, 'x' AS a; UPDATE ${q(lineas)} SET qty = 5 WHERE linea = 1`,
    );
    expect(result.columns).toEqual([
      { name: "a", type: "int" },
      { name: "a", type: "varchar" },
    ]);
    expect(result.rows).toEqual([[1, "x"]]);
    expect(result.affectedRows).toBe(3);
    expect(await queryAll(engine, db(), `DELETE FROM ${q(sinClave)}`)).toEqual({
      columns: [],
      rows: [],
      affectedRows: 0,
    });
    expect((await queryAll(engine, null, "SELECT DATABASE()")).rows).toEqual([["tolvanex_test"]]);
  });

  // A procedure answers with a result set for each of its SELECTs, so the statements of the
  // text no longer tell which result is the last statement's.
  it.each([
    ["called", (name: string) => `CALL ${name}()`],
    ["prepared and executed", (name: string) => `PREPARE s FROM 'CALL ${name}()'; EXECUTE s`],
    ["executed at once", (name: string) => `EXECUTE IMMEDIATE 'CALL ${name}()'`],
  ])(
    "answers with the last statement's result set after a procedure %s that answers with several",
    async (_case, call) => {
      const text = call(q(dosListas));
      expect(await queryAll(engine, db(), text)).toEqual({
        columns: [{ name: "b", type: "int" }],
        rows: [[2]],
        affectedRows: 0,
      });
      expect(await queryAll(engine, db(), `${text}; SELECT 9 AS z`)).toEqual({
        columns: [{ name: "z", type: "int" }],
        rows: [[9]],
        affectedRows: 0,
      });
    },
  );

  it("keeps values exact: big integers and decimals as text, dates as the server wrote them", async () => {
    const { rows } = await queryAll(
      engine,
      db(),
      `SET time_zone = '-06:00';
       SELECT 9007199254740993 AS big, CAST(42 AS SIGNED) AS small, 0.10 AS dec_, 1.5e0 AS f, DATE '2024-03-05' AS d,
              FROM_UNIXTIME(0) AS ts, TIME '23:59:59' AS t, x'00ff' AS b, NULL AS nothing, '{"a":1}' AS j`,
    );
    expect(rows[0]).toEqual([
      "9007199254740993",
      42,
      "0.10",
      1.5,
      "2024-03-05",
      "1969-12-31 18:00:00",
      "23:59:59",
      "0x00ff",
      null,
      '{"a":1}',
    ]);
    // A BIT column is a number, a binary one hex text, in one statement and in several.
    for (const sql of [
      `SELECT activo, datos FROM ${q(pedidos)} WHERE id = 1`,
      `DO 1; SELECT activo, datos FROM ${q(pedidos)} WHERE id = 1`,
    ]) {
      expect((await queryAll(engine, db(), sql)).rows, sql).toEqual([[1, "0x00ff"]]);
    }
  });

  it("shows a geometry as the server writes it as text, with its SRID when it has one", async () => {
    const shapes = [
      "POINT(1 -2.5)",
      "LINESTRING(0 0,1 1,2 0.125)",
      "POLYGON((0 0,4 0,4 4,0 0),(1 1,2 1,2 2,1 1))",
      "MULTIPOINT(1 2,3 4)",
      "MULTILINESTRING((0 0,1 1),(2 2,3 3))",
      "MULTIPOLYGON(((0 0,1 0,1 1,0 0)),((5 5,6 5,6 6,5 5)))",
      "GEOMETRYCOLLECTION(POINT(1 2),LINESTRING(0 0,1 1))",
    ];
    const selects = shapes.map(
      (wkt) => `SELECT ST_GeomFromText('${wkt}') AS g, ST_AsText(ST_GeomFromText('${wkt}')) AS t`,
    );
    const { rows } = await queryAll(
      engine,
      db(),
      `${selects.join(" UNION ALL ")} UNION ALL SELECT ST_GeomFromText('POINT(1 2)', 4326), 'SRID=4326;POINT(1 2)'`,
    );
    expect(rows.map((row) => row[0])).toEqual(rows.map((row) => row[1]));
    expect(rows.map((row) => row[1])).toEqual([...shapes, "SRID=4326;POINT(1 2)"]);
    // A table's pages too, geometry and point columns alike.
    const formas = uniqueName("formas");
    await admin.query(`CREATE TABLE ${q(formas)} (id INT PRIMARY KEY, g GEOMETRY, p POINT);
      INSERT INTO ${q(formas)} VALUES (1, ST_GeomFromText('LINESTRING(0 0,1 1)'), ST_GeomFromText('POINT(1 2)'))`);
    try {
      expect((await engine.rows(db(), formas, { page: 1, pageSize: 10 })).rows).toEqual([
        [1, "LINESTRING(0 0,1 1)", "POINT(1 2)"],
      ]);
    } finally {
      await admin.query(`DROP TABLE ${q(formas)}`);
    }
  });

  it("saves and inserts a geometry from the text its cell shows, with its SRID, and empties it to NULL", async () => {
    const formas = uniqueName("formas");
    await admin.query(`CREATE TABLE ${q(formas)} (id INT PRIMARY KEY, g GEOMETRY, p POINT, nota TEXT);
      INSERT INTO ${q(formas)} VALUES (1, ST_GeomFromText('LINESTRING(0 0,1 1)', 4326), ST_GeomFromText('POINT(1 2)'), 'a')`);
    const stored = async () =>
      (
        await admin.query(`SELECT id, HEX(g) AS g, ST_SRID(g) AS srid, HEX(p) AS p, nota FROM ${q(formas)} ORDER BY id`)
      )[0] as { id: number }[];
    try {
      const before = await stored();
      const [row] = (await engine.rows(db(), formas, { page: 1, pageSize: 10 })).rows;
      expect(row).toEqual([1, "SRID=4326;LINESTRING(0 0,1 1)", "POINT(1 2)", "a"]);
      // Saved back as shown, the geometries keep every byte, their SRID included.
      await engine.updateRow(db(), formas, { id: 1 }, { g: String(row[1]), p: String(row[2]), nota: "b" });
      expect(await stored()).toEqual([{ ...before[0], nota: "b" }]);

      await engine.updateRow(db(), formas, { id: 1 }, { g: "SRID=4326;POLYGON((0 0,4 0,4 4,0 0))", p: "" });
      await engine.insertRow(db(), formas, {
        id: "2",
        g: "GEOMETRYCOLLECTION(POINT(1 2),LINESTRING(0 0,1 1))",
        p: "srid=3857;POINT(-5 6.25)",
      });
      expect((await engine.rows(db(), formas, { page: 1, pageSize: 10 })).rows).toEqual([
        [1, "SRID=4326;POLYGON((0 0,4 0,4 4,0 0))", null, "b"],
        [2, "GEOMETRYCOLLECTION(POINT(1 2),LINESTRING(0 0,1 1))", "SRID=3857;POINT(-5 6.25)", null],
      ]);

      // Text that is no geometry is refused, never stored as NULL.
      for (const text of ["no es WKT", "POINT(1)", "SRID=4326;"]) {
        await expect(engine.updateRow(db(), formas, { id: 2 }, { g: text }), text).rejects.toThrow(/geometry/i);
        await expect(engine.insertRow(db(), formas, { id: "3", p: text }), text).rejects.toThrow(/geometry/i);
      }
      await expect(engine.updateRow(db(), formas, { id: 2 }, { g: "SRID=4294967296;POINT(1 2)" })).rejects.toThrow(
        "El SRID 4294967296 no es válido.",
      );
      expect((await engine.rows(db(), formas, { page: 1, pageSize: 10 })).rows.map((r) => r[1])).toEqual([
        "SRID=4326;POLYGON((0 0,4 0,4 4,0 0))",
        "GEOMETRYCOLLECTION(POINT(1 2),LINESTRING(0 0,1 1))",
      ]);
      await engine.deleteRow(db(), formas, { id: 2 });
      expect((await stored()).map((r) => r.id)).toEqual([1]);
    } finally {
      await admin.query(`DROP TABLE ${q(formas)}`);
    }
  });

  it("names a row by a geometry key as its cell shows it", async () => {
    const lugares = uniqueName("lugares");
    await admin.query(`CREATE TABLE ${q(lugares)} (p POINT NOT NULL PRIMARY KEY, nota TEXT);
      INSERT INTO ${q(lugares)} VALUES (ST_GeomFromText('POINT(1 2)', 4326), 'a'), (ST_GeomFromText('POINT(1 2)'), 'b'), (ST_GeomFromText('POINT(0.1 3)'), 'c')`);
    try {
      const keys = (await engine.rows(db(), lugares, { page: 1, pageSize: 10 })).rows.map((row) => row[0]);
      expect(keys).toEqual(["POINT(1 2)", "POINT(0.1 3)", "SRID=4326;POINT(1 2)"]);
      await engine.updateRow(db(), lugares, { p: keys[2] }, { nota: "cambiada" });
      await engine.deleteRow(db(), lugares, { p: keys[1] });
      expect((await engine.rows(db(), lugares, { page: 1, pageSize: 10 })).rows).toEqual([
        ["POINT(1 2)", "b"],
        ["SRID=4326;POINT(1 2)", "cambiada"],
      ]);
    } finally {
      await admin.query(`DROP TABLE ${q(lugares)}`);
    }
  });

  it("shows a JSON document as it is stored, and names a row by it as a key", async () => {
    const documents = uniqueName("documentos");
    const stored = ['{"id": 12345678901234567890}', '{"b": 1,  "a": [2.50], "b": 3}'];
    await admin.query(`CREATE TABLE ${q(documents)} (doc JSON NOT NULL, nota TEXT, PRIMARY KEY (doc(100)));
      INSERT INTO ${q(documents)} VALUES ('${stored[0]}', 'a'), ('${stored[1]}', 'b'), ('{"b": 1, "a": [2.5], "b": 3}', 'c')`);
    try {
      const expected = [
        [stored[1], "b"],
        ['{"b": 1, "a": [2.5], "b": 3}', "c"],
        [stored[0], "a"],
      ];
      expect((await engine.rows(db(), documents, { page: 1, pageSize: 10 })).rows).toEqual(expected);
      expect((await queryAll(engine, db(), `SELECT doc, nota FROM ${q(documents)} ORDER BY doc`)).rows).toEqual(
        expected,
      );
      await engine.updateRow(db(), documents, { doc: stored[1] }, { nota: "cambiada" });
      await engine.deleteRow(db(), documents, { doc: stored[0] });
      // CONCAT: the driver would parse a JSON column.
      const [rows] = await admin.query(`SELECT CONCAT(doc) AS doc, nota FROM ${q(documents)} ORDER BY doc`);
      expect(rows).toEqual([
        { doc: stored[1], nota: "cambiada" },
        { doc: '{"b": 1, "a": [2.5], "b": 3}', nota: "c" },
      ]);
    } finally {
      await admin.query(`DROP TABLE ${q(documents)}`);
    }
  });

  it("keeps the editor's transaction open across runs without touching pooled reads", async () => {
    await queryAll(engine, db(), `START TRANSACTION; INSERT INTO ${q(sinClave)} VALUES ('borrador')`);
    expect((await engine.rows(db(), sinClave, { page: 1, pageSize: 10 })).total).toBe(0);
    await queryAll(engine, db(), "ROLLBACK");
    expect((await queryAll(engine, db(), `SELECT COUNT(*) FROM ${q(sinClave)}`)).rows).toEqual([[0]]);
  });

  it("runs each text in the database it names, though an earlier run moved the editor's connection with USE", async () => {
    const where = "SELECT DATABASE()";
    expect((await queryAll(engine, db(), `USE tolvanex_test2; ${where}`)).rows).toEqual([["tolvanex_test2"]]);
    expect((await queryAll(engine, db(), where)).rows).toEqual([[db()]]);
    // A transaction begun before the USE is still the one the next run is in.
    await queryAll(
      engine,
      db(),
      `START TRANSACTION; INSERT INTO ${q(sinClave)} VALUES ('borrador'); USE tolvanex_test2`,
    );
    expect((await queryAll(engine, db(), `SELECT COUNT(*) FROM ${q(sinClave)}`)).rows).toEqual([[1]]);
    await queryAll(engine, db(), "ROLLBACK");
    expect((await queryAll(engine, db(), `SELECT COUNT(*) FROM ${q(sinClave)}`)).rows).toEqual([[0]]);
  });

  it("lists tables and views with summaries and columns", async () => {
    const tables = await engine.tables(db());
    expect(tables).toEqual(expect.arrayContaining([pedidos, lineas, sinClave, vista]));
    const summaries = await engine.tableSummaries(db());
    expect(summaries.find((s) => s.name === pedidos)).toMatchObject({
      rows: 30,
      engine: "InnoDB",
      collation: "utf8mb4_unicode_ci",
    });
    // An instant, in UTC: the server's own time zone is not the user's.
    const created = summaries.find((s) => s.name === pedidos)!.createdDate!;
    expect(created).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.000Z$/);
    await admin.query("SET time_zone = '+05:00'");
    const [[elsewhere]] = (await admin.query(
      "SELECT DATE_FORMAT(CREATE_TIME, '%Y-%m-%dT%H:%i:%s+05:00') AS t FROM information_schema.TABLES WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ?",
      [db(), pedidos],
    )) as unknown as [{ t: string }[]];
    await admin.query("SET time_zone = DEFAULT");
    expect(Date.parse(created)).toBe(Date.parse(elsewhere.t));
    expect(summaries.find((s) => s.name === vista)).toMatchObject({ rows: null, engine: null });
    const columns = await engine.columns(db());
    expect(columns[pedidos]).toEqual([
      { name: "id", type: "bigint(20)" },
      { name: "cliente", type: "varchar(40)" },
      { name: "total", type: "decimal(10,2)" },
      { name: "creado", type: "date" },
      { name: "activo", type: "bit(1)" },
      { name: "datos", type: "varbinary(4)" },
    ]);
    expect(Object.keys(columns).filter((t) => [pedidos, lineas].includes(t))).toEqual([lineas, pedidos].sort());
  });

  it("reads pages in key order or sorted, with the total and the primary key", async () => {
    const page = await engine.rows(db(), pedidos, { page: 2, pageSize: 10 });
    expect(page).toMatchObject({ total: 30, primaryKeys: ["id"] });
    expect(page.rows[0]).toEqual([11, "cliente 2", "16.50", "2024-01-12", 1, "0x00ff"]);
    const sorted = await engine.rows(db(), pedidos, {
      page: 1,
      pageSize: 3,
      sort: { column: "cliente", direction: "desc" },
    });
    expect(sorted.rows.map((r) => r[0])).toEqual([2, 5, 8]);
    expect((await engine.rows(db(), lineas, { page: 1, pageSize: 5 })).primaryKeys).toEqual(["linea", "pedido"]);
    await expect(
      engine.rows(db(), pedidos, { page: 1, pageSize: 5, sort: { column: "nope", direction: "asc" } }),
    ).rejects.toThrow(`La columna nope no existe en la tabla ${pedidos}.`);
    await expect(engine.rows(db(), "no_existe", { page: 1, pageSize: 5 })).rejects.toThrow(
      "No existe la tabla no_existe.",
    );
  });

  it("changes exactly one row by its key, and rolls back or refuses anything else", async () => {
    await engine.updateRow(db(), pedidos, { id: 3 }, { cliente: "Ana", total: "9.99", creado: "", activo: "0" });
    await engine.updateRow(db(), pedidos, { id: 3 }, { cliente: "Ana" }); // same value: still one row
    await engine.updateRow(db(), pedidos, { id: "4" }, { cliente: "", datos: "0x0102", activo: "1" });
    // A BIT cell is shown as its number, and the number typed is what is stored.
    await engine.insertRow(db(), pedidos, { id: "31", activo: "0" });
    expect(
      (
        await queryAll(
          engine,
          db(),
          `SELECT id, cliente, total, creado, activo, datos FROM ${q(pedidos)} WHERE id IN (3, 4, 31) ORDER BY id`,
        )
      ).rows,
    ).toEqual([
      [3, "Ana", "9.99", null, 0, "0x00ff"],
      [4, "", "6.00", "2024-01-05", 1, "0x0102"],
      [31, null, null, null, 0, null],
    ]);
    await engine.deleteRow(db(), pedidos, { id: 31 });
    await expect(engine.updateRow(db(), pedidos, { id: 999 }, { cliente: "x" })).rejects.toThrow(
      "No se encontró el registro",
    );
    await expect(engine.updateRow(db(), sinClave, { v: "a" }, { v: "b" })).rejects.toThrow("no tiene clave primaria");
    await engine.insertRow(db(), lineas, { pedido: "2", linea: "1", qty: "3" });
    await engine.deleteRow(db(), lineas, { linea: 1, pedido: 1 });
    expect((await engine.rows(db(), lineas, { page: 1, pageSize: 10 })).rows).toEqual([
      [2, 1, 3],
      [1, 2, 7],
    ]);
    await expect(engine.deleteRow(db(), lineas, { linea: 1, pedido: 1 })).rejects.toThrow("No se encontró el registro");
  });

  it("names a row by a FLOAT key as the page shows it, though the server rounds the shown value", async () => {
    const floats = uniqueName("flotantes");
    // 16777217 is stored as 16777216 and shown as 16777200; 1.0000001 and 1.0000002 both show as 1.
    await admin.query(`CREATE TABLE ${q(floats)} (k FLOAT PRIMARY KEY, v TEXT);
      INSERT INTO ${q(floats)} VALUES (0.1, 'a'), (16777217, 'b'), (1e30, 'c'), (1.0000001, 'd'), (1.0000002, 'e')`);
    try {
      const page = await engine.rows(db(), floats, { page: 1, pageSize: 10 });
      expect(page.rows.map((r) => r[0])).toEqual([0.1, 1, 1, 16777200, 1e30]);
      for (const [key, value] of [
        [0.1, "uno"],
        [16777200, "dos"],
        [1e30, "tres"],
      ] as const) {
        await engine.updateRow(db(), floats, { k: key }, { v: value });
      }
      await engine.deleteRow(db(), floats, { k: 0.1 });
      // Two rows show the same key: neither is touched.
      await expect(engine.updateRow(db(), floats, { k: 1 }, { v: "x" })).rejects.toThrow("coincide con 2 registros");
      expect((await engine.rows(db(), floats, { page: 1, pageSize: 10 })).rows.map((r) => r[1])).toEqual([
        "d",
        "e",
        "dos",
        "tres",
      ]);
    } finally {
      await admin.query(`DROP TABLE ${q(floats)}`);
    }
  });

  it("names a row by a BIT key too wide for a number, shown as hex", async () => {
    const bits = uniqueName("bits");
    await admin.query(`CREATE TABLE ${q(bits)} (k BIT(64) PRIMARY KEY, v TEXT);
      INSERT INTO ${q(bits)} VALUES (0xffffffffffffffff, 'a'), (0x8000000000000000, 'b'), (0x0100000000000000, 'c')`);
    try {
      const page = await engine.rows(db(), bits, { page: 1, pageSize: 10 });
      expect(page.rows.map((r) => r[0])).toEqual(["0x0100000000000000", "0x8000000000000000", "0xffffffffffffffff"]);
      await engine.updateRow(db(), bits, { k: "0xffffffffffffffff" }, { v: "uno" });
      await engine.deleteRow(db(), bits, { k: "0x0100000000000000" });
      expect((await engine.rows(db(), bits, { page: 1, pageSize: 10 })).rows).toEqual([
        ["0x8000000000000000", "b"],
        ["0xffffffffffffffff", "uno"],
      ]);
    } finally {
      await admin.query(`DROP TABLE ${q(bits)}`);
    }
  });
});
