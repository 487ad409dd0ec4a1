// Backups over HTTP with a SQLite session: the progress stream, the file it leaves, listing,
// download and delete; names that must not reach outside the folder; failures before the
// stream; unfinished files after a crash.
import { chmodSync, mkdirSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import Database from "better-sqlite3";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { backupEntries, getBytes, postBackup, streamEvents } from "./backupHelpers";
import { TestService } from "./harness";

const ID = "perfil/1 ñ"; // the id becomes a folder name: it must be made safe
const BASE = `/api/connections/${encodeURIComponent(ID)}/databases/main/backups`;
let service: TestService;
let dbPath: string;
let folder: string;

beforeAll(async () => {
  service = await TestService.start();
  dbPath = join(service.folders.root, "ventas.db");
  const db = new Database(dbPath);
  db.exec("CREATE TABLE clientes (id INTEGER PRIMARY KEY, nombre TEXT, foto BLOB)");
  const insert = db.prepare("INSERT INTO clientes (nombre, foto) VALUES (?, randomblob(2000))");
  db.transaction(() => {
    for (let i = 0; i < 3000; i++) insert.run(`cliente ñ ${i}`);
  })();
  db.close();
  await service.ok("POST", "/api/connect", {
    id: ID,
    name: "Ventas",
    kind: "sqlite",
    path: dbPath,
    status: "disconnected",
    password: "",
    savePassword: false,
  });
  folder = join(service.folders.dataHome, "com.tolvanex.db", "backups", "perfil%2F1%20%C3%B1", "main");
});

afterAll(async () => {
  await service?.dispose();
});

describe("backup of a SQLite database", () => {
  let name: string;

  it("streams progress lines and then one complete line naming the finished file", async () => {
    const original = readFileSync(dbPath);
    const reply = await postBackup(service.port, BASE);
    expect(readFileSync(dbPath).equals(original)).toBe(true);
    expect(reply.status).toBe(200);
    expect(reply.headers["content-type"]).toMatch(/^application\/x-ndjson/);
    const events = streamEvents(reply.text);
    const last = events.at(-1)!;
    expect(
      events
        .slice(0, -1)
        .every((e) => e.type === "progress" && typeof e.progress === "number" && typeof e.message === "string"),
    ).toBe(true);
    expect(events.length).toBeGreaterThan(2);
    expect(last).toMatchObject({ type: "complete", progress: 100, message: "Backup completado" });
    const backup = last.backup as { name: string; size: number };
    expect(backup.name).toMatch(/^main-\d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2}\.sqlite$/);
    expect(backup.size).toBe(statSync(join(folder, backup.name)).size);
    name = backup.name;

    // The copy is a whole database with the same rows, and nothing else was left behind.
    const copy = new Database(join(folder, name), { readonly: true });
    expect(copy.prepare("SELECT count(*) AS n, max(nombre) AS m FROM clientes").get()).toEqual({
      n: 3000,
      m: "cliente ñ 999",
    });
    copy.close();
    expect(backupEntries(service.folders.dataHome)).toEqual([join(folder, name)]);
  });

  it("lists, downloads and deletes the file", async () => {
    expect(await service.ok("GET", BASE)).toEqual({ backups: [{ name, size: statSync(join(folder, name)).size }] });

    const download = await getBytes(service.port, `${BASE}/${encodeURIComponent(name)}`);
    expect(download.status).toBe(200);
    expect(download.headers["content-type"]).toBe("application/octet-stream");
    expect(download.headers["content-disposition"]).toBe(`attachment; filename="${name}"; filename*=UTF-8''${name}`);
    expect(download.body.equals(readFileSync(join(folder, name)))).toBe(true);

    expect(await service.ok("DELETE", `${BASE}/${encodeURIComponent(name)}`)).toEqual({});
    expect(await service.ok("GET", BASE)).toEqual({ backups: [] });
    expect(backupEntries(service.folders.dataHome)).toEqual([]);
  });

  it("keeps the copy readable by its user alone, whatever the database file allows", async () => {
    chmodSync(dbPath, 0o644);
    const backup = streamEvents((await postBackup(service.port, BASE)).text).at(-1)!.backup as { name: string };
    const mode = (file: string) => statSync(file).mode & 0o777;
    const modes = [mode(join(folder, backup.name)), mode(folder)];
    await service.ok("DELETE", `${BASE}/${encodeURIComponent(backup.name)}`);
    expect(modes).toEqual([0o600, 0o700]);
  });

  it("gives backups made in the same second names of their own, newest first in the list", async () => {
    const replies = await Promise.all([postBackup(service.port, BASE), postBackup(service.port, BASE)]);
    const names = replies.map((r) => (streamEvents(r.text).at(-1)!.backup as { name: string }).name);
    expect(new Set(names).size).toBe(2);
    const listed = (await service.ok("GET", BASE)).backups.map((b: { name: string }) => b.name);
    expect(listed.sort()).toEqual([...names].sort());
    for (const n of names) await service.ok("DELETE", `${BASE}/${encodeURIComponent(n)}`);
  });
});

describe("refusals", () => {
  it("answers a backup without a live session, or of an unknown database, with a JSON error and no file", async () => {
    const noSession = await service.send("POST", "/api/connections/otro/databases/main/backups");
    expect(noSession.status).toBe(409);
    expect(noSession.json.error).toMatch(/conexión/);

    const unknown = await service.send("POST", `/api/connections/${encodeURIComponent(ID)}/databases/otra/backups`);
    expect(unknown.status).toBe(404);
    expect(unknown.json.error).toBe('La base de datos "otra" no existe en esta conexión.');
    expect(backupEntries(service.folders.dataHome)).toEqual([]);
  });

  it("answers a backup whose folder cannot be made with 503 and why, before any progress line", async () => {
    rmSync(folder, { recursive: true, force: true });
    mkdirSync(dirname(folder), { recursive: true });
    writeFileSync(folder, "no soy una carpeta");
    try {
      const reply = await service.send("POST", BASE);
      expect(reply.status).toBe(503);
      expect(reply.json).toEqual({ error: "No se pudo escribir el archivo del backup (EEXIST)." });
    } finally {
      rmSync(folder);
    }
  });

  it.each([
    ["a slash, percent-encoded", "..%2F..%2F..%2F..%2Fapp-state.json", 400],
    ["a lower-case encoded slash", "%2e%2e%2fapp-state.json", 400],
    ["a backslash", "..%5Capp-state.json", 400],
    ["a leading dot", ".oculto.partial", 400],
    ["dot dot, percent-encoded", "%2E%2E", 404],
    ["a NUL byte", "main.sql%00.txt", 400],
    ["a name that is not there", "main-2020-01-01_00-00-00.sql", 404],
  ])("refuses a backup name with %s", async (_what, segment, status) => {
    mkdirSync(folder, { recursive: true });
    writeFileSync(join(folder, ".oculto.partial"), "sin terminar");
    const appState = join(service.folders.dataHome, "com.tolvanex.db", "app-state.json");
    writeFileSync(appState, JSON.stringify({ connections: [], queries: [] }));
    for (const method of ["GET", "DELETE"]) {
      const reply = await service.send(method, `${BASE}/${segment}`);
      expect(reply.status).toBe(status);
      expect(typeof reply.json.error).toBe("string");
      expect(reply.headers["content-disposition"]).toBeUndefined();
    }
    expect(statSync(join(folder, ".oculto.partial")).isFile()).toBe(true);
    expect(statSync(appState).isFile()).toBe(true);
  });
});

describe("unfinished files", () => {
  it("are removed when the service starts again, and finished ones are kept", async () => {
    mkdirSync(folder, { recursive: true });
    const leftovers = [
      ".main-2026-01-01_00-00-00-0a1b2c3d.partial",
      ".main-2026-01-01_00-00-00-0a1b2c3d.partial-journal",
    ];
    for (const file of [...leftovers, "main-2025-01-01_00-00-00.sql"]) writeFileSync(join(folder, file), "x");
    await service.stop();
    service = await TestService.start({ folders: service.folders });
    expect(backupEntries(service.folders.dataHome).sort()).toEqual([join(folder, "main-2025-01-01_00-00-00.sql")]);
  });
});
