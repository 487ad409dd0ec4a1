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
      service.send("POST", "/api/test-connection", { body: { ...profile(path), password: "", sshSecrets: { password: "", passphrase: "" } } });

    const missing = join(dir, "nuevo.db");
    const fresh = await test(missing);
    expect(fresh.status).toBe(200);
    expect(fresh.json.version).toMatch(/^SQLite 3\./);
    expect(existsSync(missing)).toBe(false);

    const notDatabase = join(dir, "texto.db");
    writeFileSync(notDatabase, "esto no es una base de datos, aunque lo parezca por su nombre.");
    const failures = [join(dir, "no-existe", "x.db"), notDatabase, ""];
    for (const path of failures) {
      const reply = await test(path);
      expect(reply.status, path).toBe(400);
      expect(reply.json.error, path).toMatch(/\S/);
    }
  });

  it("opens a path under the home folder written with ~ and creates the file", async () => {
    const { databases } = await service.ok("POST", "/api/connect", { ...profile("~/datos.db"), password: "", savePassword: true });
    expect(databases).toEqual(["main"]);
    expect(existsSync(join(service.folders.home, "datos.db"))).toBe(true);
  });

  it("leaves no session behind when the file cannot be opened", async () => {
    const bad = join(dir, "malo.db");
    writeFileSync(bad, "x".repeat(2048));
    const reply = await service.send("POST", "/api/connect", { body: { ...profile(bad), id: "mala", password: "", savePassword: false } });
    expect(reply.status).toBe(400);
    expect((await service.ok("GET", "/api/sessions")).connectionIds).not.toContain("mala");
  });

  it("runs a trigger whose body holds semicolons, and refuses another database name", async () => {
    await service.ok("POST", "/api/connect", { ...profile(join(dir, "trigger.db")), password: "", savePassword: false });
    const run = (sql: string, database: string | null = "main") => service.send("POST", "/api/connections/lite/query", { body: { sql, database } });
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
    const odd = await service.ok("GET", `/api/connections/lite/databases/main/tables/${encodeURIComponent("50%25 y /")}/rows?page=1&pageSize=5`);
    expect(odd.total).toBe(0);

    const other = await run("SELECT 1", "otra");
    expect(other.status).toBe(400);
    expect((await service.send("GET", "/api/connections/lite/databases/otra/tables")).status).toBe(400);
  });
});
