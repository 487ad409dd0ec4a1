import { mkdirSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { makeFolders, TestService } from "./harness";

const started: TestService[] = [];
async function start(folders = makeFolders()): Promise<TestService> {
  const service = await TestService.start({ folders });
  started.push(service);
  return service;
}
afterEach(async () => {
  // A restarted service shares its folders with the first one: removing them twice is harmless.
  await Promise.all(started.splice(0).map((s) => s.dispose()));
});

const appFolder = (service: TestService) => join(service.folders.dataHome, "com.tolvanex.db");

describe("app state", () => {
  it("starts empty and keeps the last document across a restart", async () => {
    const first = await start();
    expect(await first.ok("GET", "/api/app-state")).toEqual({ connections: [], queries: [] });
    const older = {
      connections: [{ id: "a", name: "A", kind: "sqlite", path: "~/a.db", status: "disconnected" }],
      queries: [],
    };
    const newer = { ...older, queries: [{ id: "q", name: "Q", connectionId: "a", database: "main", sql: "SELECT 1" }] };
    await first.ok("PUT", "/api/app-state", older);
    await first.ok("PUT", "/api/app-state", newer);
    await first.stop();

    const second = await start(first.folders);
    expect(await second.ok("GET", "/api/app-state")).toEqual(newer);
    expect(readdirSync(appFolder(second)).filter((f) => f.endsWith(".tmp"))).toEqual([]);
  });

  it("keeps its folder and file to the user alone, also a folder the window's web view made first", async () => {
    const folders = makeFolders();
    // The web view keeps its own storage below the same folder, and makes it readable by all.
    mkdirSync(join(folders.dataHome, "com.tolvanex.db", "webview"), { recursive: true, mode: 0o755 });
    const service = await start(folders);
    await service.ok("PUT", "/api/app-state", { connections: [], queries: [{ id: "q" }] });
    const mode = (path: string) => statSync(path).mode & 0o777;
    expect([mode(appFolder(service)), mode(join(appFolder(service), "app-state.json"))]).toEqual([0o700, 0o600]);
  });

  it("never stores a password that a client put into a profile", async () => {
    const service = await start();
    const profile = { id: "p", name: "P", kind: "postgres", host: "h", port: 5432, status: "disconnected" };
    await service.ok("PUT", "/api/app-state", {
      connections: [
        {
          ...profile,
          password: "fuga-1",
          ssh: { enabled: true, host: "s", port: 22, username: "u", password: "fuga-2", passphrase: "fuga-3" },
        },
      ],
      queries: [],
    });
    const file = readFileSync(join(appFolder(service), "app-state.json"), "utf8");
    expect(file).not.toMatch(/fuga-/);
    expect((await service.ok("GET", "/api/app-state")).connections).toEqual([
      { ...profile, ssh: { enabled: true, host: "s", port: 22, username: "u" } },
    ]);
  });

  it("sets a damaged file aside and serves an empty state", async () => {
    for (const damaged of ["{not json", "[]", '{"connections": "x", "queries": []}']) {
      const folders = makeFolders();
      const dir = join(folders.dataHome, "com.tolvanex.db");
      mkdirSync(dir, { recursive: true });
      writeFileSync(join(dir, "app-state.json"), damaged);

      const service = await start(folders);
      expect(await service.ok("GET", "/api/app-state"), damaged).toEqual({ connections: [], queries: [] });
      const aside = readdirSync(dir).filter((f) => f.startsWith("app-state.damaged-"));
      expect(aside, damaged).toHaveLength(1);
      expect(readFileSync(join(dir, aside[0]), "utf8")).toBe(damaged);
      await service.ok("PUT", "/api/app-state", { connections: [], queries: [{ id: "nuevo" }] });
      expect(JSON.parse(readFileSync(join(dir, "app-state.json"), "utf8")).queries).toEqual([{ id: "nuevo" }]);
    }
  });

  it("removes the temporary files of writes that a kill interrupted, and nothing else", async () => {
    const folders = makeFolders();
    const dir = join(folders.dataHome, "com.tolvanex.db");
    mkdirSync(dir, { recursive: true });
    const stale = ["app-state.json.0a1b2c3d4e5f.tmp", "app-state.json.ffffffffffff.tmp"];
    const kept = ["app-state.json.notes.tmp", "otro.json.0a1b2c3d4e5f.tmp", "known_hosts"];
    for (const name of [...stale, ...kept]) writeFileSync(join(dir, name), "{");

    const service = await start(folders);
    expect(readdirSync(dir).sort()).toEqual([...kept].sort());
    for (const name of stale) expect(service.log).toContain(`removed an unfinished write: ${join(dir, name)}`);
  });

  it("keeps what a newer version wrote that this one does not send", async () => {
    const folders = makeFolders();
    const dir = join(folders.dataHome, "com.tolvanex.db");
    mkdirSync(dir, { recursive: true });
    const newer = { formatVersion: 3, settings: { theme: "claro" } };
    const profile = { id: "a", name: "A", kind: "sqlite", path: "~/a.db", status: "disconnected", colour: "verde" };
    writeFileSync(join(dir, "app-state.json"), JSON.stringify({ connections: [profile], queries: [], ...newer }));
    const service = await start(folders);

    const sent = { connections: [profile, { ...profile, id: "b" }], queries: [{ id: "q" }] };
    await service.ok("PUT", "/api/app-state", sent);
    expect(JSON.parse(readFileSync(join(dir, "app-state.json"), "utf8"))).toEqual({ ...newer, ...sent });
    expect(await service.ok("GET", "/api/app-state")).toEqual({ ...newer, ...sent });
  });

  it("keeps only entries that are objects with a text id, and says how many it dropped", async () => {
    const service = await start();
    const profile = { id: "a", name: "A", kind: "sqlite", path: "~/a.db", status: "disconnected" };
    const query = { id: "q", name: "Q", connectionId: "a", database: "main", sql: "SELECT 1" };
    await service.ok("PUT", "/api/app-state", {
      connections: [null, 5, "x", [], { id: 7 }, { name: "sin id" }, profile],
      queries: [query, { id: null }],
    });
    expect(await service.ok("GET", "/api/app-state")).toEqual({ connections: [profile], queries: [query] });
    expect(service.log).toMatch(/PUT \/api\/app-state 200 \d+ms \(dropped 7 entries without a text id\)/);
  });

  it("does not write a document again when it is the one already held", async () => {
    const service = await start();
    const file = join(appFolder(service), "app-state.json");
    const document = {
      connections: [{ id: "a", name: "A", kind: "sqlite", path: "~/a.db", status: "disconnected" }],
      queries: [],
    };
    await service.ok("PUT", "/api/app-state", document);
    const written = statSync(file).ino;
    await service.ok("PUT", "/api/app-state", document);
    expect(statSync(file).ino).toBe(written);
    await service.ok("PUT", "/api/app-state", { ...document, queries: [{ id: "q" }] });
    expect(statSync(file).ino).not.toBe(written);

    // After a restart the document read from the disk is the one held.
    await service.stop();
    const again = await start(service.folders);
    const reread = statSync(file).ino;
    await again.ok("PUT", "/api/app-state", { ...document, queries: [{ id: "q" }] });
    expect(statSync(file).ino).toBe(reread);
  });

  it("starts without a usable data folder, says why, and uses the folder once it can be made", async () => {
    const folders = makeFolders();
    // A file where the folder should be, as a mistyped XDG_DATA_HOME leaves.
    rmSync(folders.dataHome, { recursive: true });
    writeFileSync(folders.dataHome, "no soy una carpeta");
    const service = await start(folders);
    const document = { connections: [], queries: [{ id: "q" }] };

    const expected = {
      error: `No se puede usar la carpeta de datos de Tolvanex_DB (${appFolder(service)}): en su lugar, o en el de una carpeta superior, hay un archivo. Revisa que sea una carpeta en la que puedas escribir.`,
    };
    for (const [method, path, body] of [
      ["GET", "/api/app-state", undefined],
      ["PUT", "/api/app-state", document],
      ["GET", "/api/connections/p/databases/main/backups", undefined],
    ] as const) {
      const reply = await service.send(method, path, { body });
      expect([reply.status, reply.json], `${method} ${path}`).toEqual([503, expected]);
    }
    // What does not need the folder works.
    expect((await service.send("GET", "/api/sessions")).status).toBe(200);

    rmSync(folders.dataHome);
    await service.ok("PUT", "/api/app-state", document);
    expect(await service.ok("GET", "/api/app-state")).toEqual(document);
    expect(JSON.parse(readFileSync(join(appFolder(service), "app-state.json"), "utf8"))).toEqual(document);
  });

  it("writes again a document whose write failed, when it is sent again", async () => {
    const service = await start();
    const file = join(appFolder(service), "app-state.json");
    // A folder in the file's place makes the write fail.
    mkdirSync(join(file, "dentro"), { recursive: true });
    const document = { connections: [], queries: [{ id: "q" }] };
    expect((await service.send("PUT", "/api/app-state", { body: document })).status).toBe(503);

    rmSync(file, { recursive: true });
    await service.ok("PUT", "/api/app-state", document);
    expect(JSON.parse(readFileSync(file, "utf8"))).toEqual(document);
  });

  it("never serves as empty, nor replaces, a stored document it cannot read", async () => {
    const folders = makeFolders();
    // A path that exists but cannot be read as a file; a file without read permission does
    // the same for a user that is not root.
    const stored = join(folders.dataHome, "com.tolvanex.db", "app-state.json");
    mkdirSync(join(stored, "dentro"), { recursive: true });
    const service = await start(folders);

    for (const [method, body] of [
      ["GET", undefined],
      ["PUT", { connections: [], queries: [] }],
    ] as const) {
      const reply = await service.send(method, "/api/app-state", { body });
      expect(reply.status, method).toBe(503);
      expect(reply.json.error, method).toMatch(
        new RegExp(`^No se pudo leer la configuración guardada de Tolvanex_DB \\(${stored}\\): `),
      );
    }
    expect(readdirSync(stored)).toEqual(["dentro"]);
  });
});
