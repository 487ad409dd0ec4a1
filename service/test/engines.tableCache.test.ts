// The network engines read a table's shape from the catalog once; what may change it drops it.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Engine } from "../src/engines/engine";
import { openMysql } from "../src/engines/mysql";
import { openPostgres } from "../src/engines/postgres";
import { mysqlAddress, pgAddress, uniqueName } from "./netServers";
import { queryAll } from "./querySink";

describe.each([
  ["PostgreSQL", () => openPostgres(pgAddress()), pgAddress],
  ["MariaDB", () => openMysql(mysqlAddress()), mysqlAddress],
] as const)("%s table shapes", (_name, open, address) => {
  const db = () => address().database;
  let engine: Engine;
  /** Another session, standing for any other client of the server. */
  let other: Engine;
  const made: string[] = [];
  /** A new table "id INT PRIMARY KEY" made by the other session. */
  const newTable = async () => {
    const table = uniqueName("forma");
    made.push(table);
    await queryAll(other, db(), `CREATE TABLE ${table} (id INT PRIMARY KEY)`);
    return table;
  };
  const columns = async (table: string) =>
    (await engine.rows(db(), table, { page: 1, pageSize: 10 })).columns.map((c) => c.name);

  beforeAll(async () => {
    engine = await open();
    other = await open();
  });
  afterAll(async () => {
    for (const table of made) await queryAll(other, db(), `DROP TABLE IF EXISTS ${table}`);
    await Promise.all([engine?.close(), other?.close()]);
  });

  it.each([
    ["empty", (table: string) => engine.tableAction(db(), table, "empty")],
    ["truncate", (table: string) => engine.tableAction(db(), table, "truncate")],
    ["a run of the query editor", () => queryAll(engine, db(), "SELECT 1")],
    [
      "a reconnect (the refresh)",
      async () => {
        await engine.close();
        engine = await open();
      },
    ],
  ])("is kept for pages and dropped by %s", async (_what, drop) => {
    const table = await newTable();
    expect(await columns(table)).toEqual(["id"]);
    await queryAll(other, db(), `ALTER TABLE ${table} ADD COLUMN nota VARCHAR(10)`);
    expect(await columns(table)).toEqual(["id"]);
    await drop(table);
    expect(await columns(table)).toEqual(["id", "nota"]);
  });

  it("is dropped by drop and create, and after a statement the database refused", async () => {
    const table = await newTable();
    expect(await columns(table)).toEqual(["id"]);
    await engine.tableAction(db(), table, "drop");
    await expect(columns(table)).rejects.toThrow(`No existe la tabla ${table}.`);
    await engine.createTable(db(), table);
    expect(await columns(table)).toEqual(["id"]);

    // Another client renames the only column: the page read fails once, then reads the catalog again.
    await queryAll(other, db(), `ALTER TABLE ${table} RENAME COLUMN id TO clave`);
    await expect(columns(table)).rejects.toThrow();
    expect(await columns(table)).toEqual(["clave"]);
  });
});
