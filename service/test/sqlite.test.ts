import { existsSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { TestService } from "./harness";

let service: TestService;
let dir: string;
beforeAll(async () => {
  service = await TestService.start();
  dir = service.folders.root;
});
afterAll(() => service?.dispose());

const profile = (path: string) => ({ id: "lite", name: "Local", kind: "sqlite", path, status: "disconnected" });

describe("SQLite connections", () => {
  it("tests a file without creating or changing anything", async () => {
    const test = (path: string) =>
      service.send("POST", "/api/test-connection", {
        body: { ...profile(path), password: "", sshSecrets: { password: "", passphrase: "" } },
      });

    const missing = join(dir, "nuevo.db");
    const fresh = await test(missing);
    expect(fresh.status).toBe(200);
    expect(fresh.json.version).toMatch(/^SQLite 3\./);
    expect(existsSync(missing)).toBe(false);

    const notDatabase = join(dir, "texto.db");
    writeFileSync(notDatabase, "esto no es una base de datos, aunque lo parezca por su nombre.");
    const failures: [string, number, string | RegExp][] = [
      [join(dir, "no-existe", "x.db"), 404, `No existe la carpeta ${join(dir, "no-existe")}.`],
      [notDatabase, 400, "file is not a database"], // SQLite's own words
      ["", 400, "Falta la ruta del archivo SQLite."],
    ];
    for (const [path, status, error] of failures) {
      const reply = await test(path);
      expect(reply.status, path).toBe(status);
      expect(reply.json.error, path).toMatch(error);
    }
  });

  it("opens a path under the home folder written with ~ and creates the file", async () => {
    const { databases } = await service.ok("POST", "/api/connect", {
      ...profile("~/datos.db"),
      password: "",
      savePassword: true,
    });
    expect(databases).toEqual(["main"]);
    expect(existsSync(join(service.folders.home, "datos.db"))).toBe(true);
  });

  it("leaves no session behind when the file cannot be opened", async () => {
    const bad = join(dir, "malo.db");
    writeFileSync(bad, "x".repeat(2048));
    const reply = await service.send("POST", "/api/connect", {
      body: { ...profile(bad), id: "mala", password: "", savePassword: false },
    });
    expect(reply.status).toBe(400);
    expect((await service.ok("GET", "/api/sessions")).connectionIds).not.toContain("mala");
  });

  it("names rows by keys of awkward values: infinite floats and bytes", async () => {
    await service.ok("POST", "/api/connect", { ...profile(join(dir, "claves.db")), password: "", savePassword: false });
    const base = "/api/connections/lite/databases/main/tables/medidas";
    await service.ok("POST", "/api/connections/lite/query", {
      sql: `CREATE TABLE medidas (k REAL, b BLOB, v TEXT, PRIMARY KEY (k, b));
            INSERT INTO medidas VALUES (9e999, x'00', 'mas'), (-9e999, x'00', 'menos'), (1.5, x'00ff', 'uno')`,
      database: "main",
    });
    const keys = (await service.ok("GET", `${base}/rows?page=1&pageSize=10`)).rows.map((row: unknown[]) => ({
      k: row[0],
      b: row[1],
    }));
    expect(keys).toEqual([
      { k: "-Infinity", b: "0x00" },
      { k: 1.5, b: "0x00ff" },
      { k: "Infinity", b: "0x00" },
    ]);
    for (const key of keys)
      expect(
        (await service.send("PUT", `${base}/rows`, { body: { keys: key, changes: { v: "cambiado" } } })).status,
      ).toBe(200);
    expect((await service.send("DELETE", `${base}/rows`, { body: { keys: keys[2] } })).status).toBe(200);
    expect((await service.ok("GET", `${base}/rows?page=1&pageSize=10`)).rows).toEqual([
      ["-Infinity", "0x00", "cambiado"],
      [1.5, "0x00ff", "cambiado"],
    ]);
  });

  it("names rows by keys whose kind the cell does not tell: bytes or text that is not UTF-8 in a text column, big or infinite numbers in an untyped one", async () => {
    await service.ok("POST", "/api/connect", { ...profile(join(dir, "tipos.db")), password: "", savePassword: false });
    const run = async (sql: string) =>
      (await service.ok("POST", "/api/connections/lite/query", { sql, database: "main" })).rows;
    await run(`CREATE TABLE claves (k TEXT PRIMARY KEY, v TEXT);
      INSERT INTO claves VALUES (x'0a0b', 'bytes b'), (x'00ff', 'bytes'), ('0x00ff', 'texto'),
        (CAST(x'61ff62' AS TEXT), 'mal a'), (CAST(x'63fe64' AS TEXT), 'mal c');
      CREATE TABLE sueltas (k PRIMARY KEY, v);
      INSERT INTO sueltas VALUES (9007199254740993, 'entero'), (9007199254740995, 'entero 2'), ('9007199254740995', 'texto'), (9e999, 'infinito')`);
    const base = "/api/connections/lite/databases/main/tables";
    expect((await service.ok("GET", `${base}/claves/rows?page=1&pageSize=10`)).rows).toEqual([
      ["0x00ff", "texto"],
      ["a\uFFFDb", "mal a"],
      ["c\uFFFDd", "mal c"],
      ["0x00ff", "bytes"],
      ["0x0a0b", "bytes b"],
    ]);
    const twins = [409, "La clave indicada coincide con 2 registros; no se modificó ninguno."];
    for (const [method, table, k, outcome] of [
      ["PUT", "claves", "0x0a0b", [200, undefined]],
      ["PUT", "claves", "a\uFFFDb", [200, undefined]],
      ["DELETE", "claves", "c\uFFFDd", [200, undefined]],
      // The bytes and the text "0x00ff" show alike: neither is touched.
      ["PUT", "claves", "0x00ff", twins],
      ["PUT", "sueltas", "Infinity", [200, undefined]],
      ["DELETE", "sueltas", "9007199254740993", [200, undefined]],
      ["PUT", "sueltas", "9007199254740995", twins],
    ] as const) {
      const body = { keys: { k }, ...(method === "PUT" ? { changes: { v: "cambiada" } } : {}) };
      const reply = await service.send(method, `${base}/${table}/rows`, { body });
      expect([reply.status, reply.json.error], `${method} ${table} ${k}`).toEqual(outcome);
    }
    expect(await run("SELECT hex(k), typeof(k), v FROM claves ORDER BY k")).toEqual([
      ["307830306666", "text", "texto"],
      ["61FF62", "text", "cambiada"],
      ["00FF", "blob", "bytes"],
      ["0A0B", "blob", "cambiada"],
    ]);
    expect(await run("SELECT k, typeof(k), v FROM sueltas ORDER BY k")).toEqual([
      ["9007199254740995", "integer", "entero 2"],
      ["Infinity", "real", "cambiada"],
      ["9007199254740995", "text", "texto"],
    ]);
  });

  it("runs a trigger whose body holds semicolons, and refuses another database name", async () => {
    await service.ok("POST", "/api/connect", {
      ...profile(join(dir, "trigger.db")),
      password: "",
      savePassword: false,
    });
    const run = (sql: string, database: string | null = "main") =>
      service.send("POST", "/api/connections/lite/query", { body: { sql, database } });
    const created = await run(`
      CREATE TABLE a (x INTEGER); CREATE TABLE b (x INTEGER);
      CREATE TRIGGER copia AFTER INSERT ON a BEGIN INSERT INTO b VALUES (new.x); INSERT INTO b VALUES (new.x * 10); END;
      INSERT INTO a VALUES (1), (2);
      SELECT x FROM b ORDER BY x;`);
    expect(created.status).toBe(200);
    expect(created.json.rows).toEqual([[1], [2], [10], [20]]);

    const onlyComments = await run("-- nada que hacer;\n/* tampoco */", null);
    expect(onlyComments.json).toMatchObject({ columns: [], rows: [], affectedRows: 0 });

    // Path segments are decoded once: "%25" stands for a percent sign in the name.
    await run(`CREATE TABLE "50%25 y /" (x INTEGER)`);
    const odd = await service.ok(
      "GET",
      `/api/connections/lite/databases/main/tables/${encodeURIComponent("50%25 y /")}/rows?page=1&pageSize=5`,
    );
    expect(odd.total).toBe(0);

    const other = await run("SELECT 1", "otra");
    expect(other.status).toBe(400);
    expect((await service.send("GET", "/api/connections/lite/databases/otra/tables")).status).toBe(400);
  });
});
