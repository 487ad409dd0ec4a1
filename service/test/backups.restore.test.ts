// Restores through the service: a backup goes into a new database (a new file for SQLite)
// with the same rows and the source untouched; a target that exists and is not empty is
// refused before anything runs; a restore that fails or is stopped leaves its target as it
// found it.
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import Database from "better-sqlite3";
import mysql from "mysql2/promise";
import pg from "pg";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { encodeSegment } from "../src/backups/backupFolder";
import { BUILT_IN_DUMP_END } from "../src/backups/dumpEnd";
import { postBackup, postRestore, streamEvents } from "./backupHelpers";
import { TestService } from "./harness";
import { mysqlAddress, pgAddress, uniqueName } from "./netServers";

interface ServerFixture {
  kind: "postgres" | "mysql";
  address: typeof pgAddress;
  exec(database: string | null, statements: string[]): Promise<unknown[]>;
  /** Whether `database` exists, and the names of its tables. */
  tables(database: string): Promise<string[] | null>;
  drop(database: string): Promise<void>;
  /** Statements that fill a table big enough to stop its restore halfway. */
  bigTable: string[];
  /** A whole backup file that fails halfway, after creating a table. */
  failing: string;
  failure: RegExp;
}

const pgFixture: ServerFixture = {
  kind: "postgres",
  address: pgAddress,
  async exec(database, statements) {
    const client = new pg.Client(pgAddress(database ?? undefined));
    await client.connect();
    try {
      const results = [];
      for (const sql of statements) results.push((await client.query(sql)).rows);
      return results;
    } finally {
      await client.end();
    }
  },
  async tables(database) {
    const [found] = (await pgFixture.exec(null, [
      `SELECT 1 FROM pg_database WHERE datname = '${database}'`,
    ])) as unknown[][];
    if (found.length === 0) return null;
    const [rows] = (await pgFixture.exec(database, [
      "SELECT relname FROM pg_class WHERE relkind = 'r' AND relnamespace = 'public'::regnamespace ORDER BY 1",
    ])) as { relname: string }[][];
    return rows.map((r) => r.relname);
  },
  drop: async (database) => void (await pgFixture.exec(null, [`DROP DATABASE IF EXISTS ${database} WITH (FORCE)`])),
  bigTable: ["CREATE TABLE grande AS SELECT g AS id, repeat('x', 200) AS relleno FROM generate_series(1, 300000) g"],
  failing: `CREATE TABLE parcial (x int);\nINSERT INTO parcial VALUES (1);\nSELECT * FROM no_existe;\n${BUILT_IN_DUMP_END}\n`,
  failure: /^relation "no_existe" does not exist$/,
};

const mysqlFixture: ServerFixture = {
  kind: "mysql",
  address: mysqlAddress,
  async exec(database, statements) {
    const connection = await mysql.createConnection({ ...mysqlAddress(database ?? undefined), charset: "utf8mb4" });
    try {
      const results = [];
      for (const sql of statements) results.push((await connection.query(sql))[0]);
      return results;
    } finally {
      await connection.end();
    }
  },
  async tables(database) {
    const [found] = (await mysqlFixture.exec(null, [
      `SELECT 1 FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = '${database}'`,
    ])) as unknown[][];
    if (found.length === 0) return null;
    const [rows] = (await mysqlFixture.exec(null, [
      `SELECT TABLE_NAME AS t FROM information_schema.TABLES WHERE TABLE_SCHEMA = '${database}' ORDER BY 1`,
    ])) as { t: string }[][];
    return rows.map((r) => r.t);
  },
  drop: async (database) => void (await mysqlFixture.exec(null, [`DROP DATABASE IF EXISTS ${database}`])),
  bigTable: [
    "CREATE TABLE grande (id INT PRIMARY KEY, relleno VARCHAR(300))",
    "INSERT INTO grande SELECT seq, REPEAT('x', 200) FROM seq_1_to_300000",
  ],
  failing: `CREATE TABLE parcial (x int);\nINSERT INTO parcial VALUES (1);\nSELECT * FROM no_existe;\n${BUILT_IN_DUMP_END}\n`,
  failure: /^Table '.*\.no_existe' doesn't exist$/,
};

let service: TestService;
beforeAll(async () => {
  service = await TestService.start();
});
afterAll(async () => {
  await service?.dispose();
});

describe.each([pgFixture, mysqlFixture])("restore of a $kind backup", (fixture) => {
  const source = uniqueName("tolvanex_rs_src");
  const targets: string[] = [];
  const target = () => {
    const name = uniqueName("tolvanex_rs_dst");
    targets.push(name);
    return name;
  };
  const id = `restaurar-${fixture.kind}`;
  const base = `/api/connections/${id}/databases/${source}/backups`;
  const folder = () =>
    join(service.folders.dataHome, "com.tolvanex.db", "backups", encodeSegment(id), encodeSegment(source));
  let backup: string;

  beforeAll(async () => {
    await fixture.exec(null, [`CREATE DATABASE ${source}`]);
    await fixture.exec(source, [
      "CREATE TABLE datos (id int PRIMARY KEY, texto varchar(40))",
      "INSERT INTO datos VALUES (1, 'uno'), (2, 'dos ñ')",
    ]);
    const { host, port, user, password, database } = fixture.address();
    await service.ok("POST", "/api/connect", {
      id,
      name: fixture.kind,
      kind: fixture.kind,
      host,
      port,
      username: user,
      database,
      status: "disconnected",
      password,
      savePassword: false,
    });
    backup = (streamEvents((await postBackup(service.port, base)).text).at(-1)!.backup as { name: string }).name;
  }, 60_000);

  afterAll(async () => {
    for (const name of [source, ...targets]) await fixture.drop(name);
  }, 60_000);

  it("restores into a new database with the same rows and leaves the source alone", async () => {
    const name = target();
    const reply = await postRestore(service.port, `${base}/${encodeURIComponent(backup)}`, name);
    expect(reply.status).toBe(200);
    const events = streamEvents(reply.text);
    expect(events.slice(0, -1).every((e) => e.type === "progress")).toBe(true);
    expect(events.some((e) => String(e.message).startsWith("Restaurando el backup… ("))).toBe(true);
    expect(events.at(-1)).toEqual({
      type: "complete",
      progress: 100,
      message: "Restauración completada",
      restored: { database: name },
    });
    const [rows] = (await fixture.exec(name, ["SELECT id, texto FROM datos ORDER BY id"])) as unknown[][];
    expect(rows).toEqual([
      { id: 1, texto: "uno" },
      { id: 2, texto: "dos ñ" },
    ]);
    expect(await fixture.tables(source)).toEqual(["datos"]);
  }, 60_000);

  it("refuses a target that is not empty, and the source itself, before anything runs", async () => {
    const taken = target();
    await fixture.exec(null, [`CREATE DATABASE ${taken}`]);
    await fixture.exec(taken, ["CREATE TABLE mia (x int)"]);
    for (const [name, status, message] of [
      [taken, 409, `La base de datos "${taken}" ya existe y no está vacía. Elige otro nombre.`],
      [source, 409, "La base de destino debe ser distinta de la base respaldada."],
      ["   ", 400, "Indica un nombre válido para la base de destino."],
    ] as const) {
      const reply = await service.send("POST", `${base}/${encodeURIComponent(backup)}/restore`, {
        body: { target: name },
      });
      expect([reply.status, reply.json]).toEqual([status, { error: message }]);
    }
    expect(await fixture.tables(taken)).toEqual(["mia"]);
    const missing = await service.send("POST", `${base}/no-existe.sql/restore`, { body: { target: target() } });
    expect(missing.status).toBe(404);
  });

  it("removes what a failed restore created: a new database goes, an empty one is emptied again", async () => {
    mkdirSync(folder(), { recursive: true });
    writeFileSync(join(folder(), "roto.sql"), fixture.failing);
    const fresh = target();
    const empty = target();
    await fixture.exec(null, [`CREATE DATABASE ${empty}`]);
    for (const [name, after] of [
      [fresh, null],
      [empty, []],
    ] as const) {
      const events = streamEvents((await postRestore(service.port, `${base}/roto.sql`, name)).text);
      expect(events.at(-1)!.type).toBe("error");
      expect(events.at(-1)!.error).toMatch(fixture.failure);
      expect(await fixture.tables(name)).toEqual(after);
    }
  }, 60_000);

  it("refuses a backup cut short, which would restore part of the rows, before anything runs", async () => {
    const whole = readFileSync(join(folder(), backup));
    // Cut inside the rows: psql ends a COPY at the end of its input and reports success.
    const rows = whole.indexOf("uno");
    writeFileSync(join(folder(), "cortado.sql"), whole.subarray(0, whole.indexOf(10, rows) + 1));
    const name = target();
    const reply = await service.send("POST", `${base}/cortado.sql/restore`, { body: { target: name } });
    expect([reply.status, reply.json]).toEqual([
      400,
      { error: "El backup está incompleto: el archivo termina antes del final del volcado. No se restauró nada." },
    ]);
    expect(await fixture.tables(name)).toBeNull();
  }, 60_000);

  it("restores a built-in backup written before backups had a closing line", async () => {
    const legacy = `-- Tolvanex_DB backup of the ${fixture.kind} database ${source}\n-- Server 1, written 2026-01-01T00:00:00.000Z\n\nCREATE TABLE legado (x int);\nINSERT INTO legado VALUES (1);\n`;
    writeFileSync(join(folder(), "antiguo.sql"), legacy);
    const name = target();
    const reply = await postRestore(service.port, `${base}/antiguo.sql`, name);
    expect(streamEvents(reply.text).at(-1)).toMatchObject({ type: "complete", restored: { database: name } });
    expect(await fixture.tables(name)).toEqual(["legado"]);
  }, 60_000);

  it("drops the new database when the client stops the restore halfway", async () => {
    await fixture.exec(source, fixture.bigTable);
    const big = (streamEvents((await postBackup(service.port, base)).text).at(-1)!.backup as { name: string }).name;
    const name = target();
    const reply = await postRestore(
      service.port,
      `${base}/${encodeURIComponent(big)}`,
      name,
      /Restaurando el backup… \([^\n]*\n/,
    );
    expect(reply.aborted).toBe(true);
    await expect.poll(() => fixture.tables(name), { timeout: 20_000 }).toBeNull();
    await fixture.exec(source, ["DROP TABLE grande"]);
  }, 90_000);
});

describe("restore of a SQLite backup", () => {
  const id = "restaurar-sqlite";
  let dbFolder: string;
  let base: string;
  let backup: string;

  beforeAll(async () => {
    dbFolder = join(service.folders.root, "bases");
    mkdirSync(dbFolder);
    const db = new Database(join(dbFolder, "ventas.db"));
    db.exec("CREATE TABLE t (x TEXT); INSERT INTO t VALUES ('uno'), ('dos')");
    db.close();
    writeFileSync(join(dbFolder, "ocupado.db"), "mío");
    await service.ok("POST", "/api/connect", {
      id,
      name: "Ventas",
      kind: "sqlite",
      path: join(dbFolder, "ventas.db"),
      status: "disconnected",
      password: "",
      savePassword: false,
    });
    base = `/api/connections/${id}/databases/main/backups`;
    backup = (streamEvents((await postBackup(service.port, base)).text).at(-1)!.backup as { name: string }).name;
  });

  it("copies the backup to a new file beside the original", async () => {
    const events = streamEvents(
      (await postRestore(service.port, `${base}/${encodeURIComponent(backup)}`, "ventas_restaurada.db")).text,
    );
    const copy = join(dbFolder, "ventas_restaurada.db");
    expect(events.at(-1)).toEqual({
      type: "complete",
      progress: 100,
      message: "Restauración completada",
      restored: { database: "main", path: copy },
    });
    const folder = join(service.folders.dataHome, "com.tolvanex.db", "backups", encodeSegment(id), "main");
    expect(readFileSync(copy).equals(readFileSync(join(folder, backup)))).toBe(true);
  });

  it("never replaces a file, and takes a plain file name only", async () => {
    for (const [name, status, message] of [
      ["ocupado.db", 409, 'Ya existe el archivo "ocupado.db" junto a la base original. Elige otro nombre.'],
      ["../fuera.db", 400, "Indica un nombre de archivo válido, sin carpetas."],
      [".oculto.db", 400, "Indica un nombre de archivo válido, sin carpetas."],
    ] as const) {
      const reply = await service.send("POST", `${base}/${encodeURIComponent(backup)}/restore`, {
        body: { target: name },
      });
      expect([reply.status, reply.json]).toEqual([status, { error: message }]);
    }
    expect(readFileSync(join(dbFolder, "ocupado.db"), "utf8")).toBe("mío");
  });
});
