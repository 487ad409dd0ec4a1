import { mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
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
  await Promise.all(started.splice(0).map((s) => s.stop()));
});

const appFolder = (service: TestService) => join(service.folders.dataHome, "com.tolvanex.db");

describe("app state", () => {
  it("starts empty and keeps the last document across a restart", async () => {
    const first = await start();
    expect(await first.ok("GET", "/api/app-state")).toEqual({ connections: [], queries: [] });
    const older = { connections: [{ id: "a", name: "A", kind: "sqlite", path: "~/a.db", status: "disconnected" }], queries: [] };
    const newer = { ...older, queries: [{ id: "q", name: "Q", connectionId: "a", database: "main", sql: "SELECT 1" }] };
    await first.ok("PUT", "/api/app-state", older);
    await first.ok("PUT", "/api/app-state", newer);
    await first.stop();

    const second = await start(first.folders);
    expect(await second.ok("GET", "/api/app-state")).toEqual(newer);
    expect(readdirSync(appFolder(second)).filter((f) => f.endsWith(".tmp"))).toEqual([]);
  });

  it("never stores a password that a client put into a profile", async () => {
    const service = await start();
    const profile = { id: "p", name: "P", kind: "postgres", host: "h", port: 5432, status: "disconnected" };
    await service.ok("PUT", "/api/app-state", {
      connections: [{ ...profile, password: "fuga-1", ssh: { enabled: true, host: "s", port: 22, username: "u", password: "fuga-2", passphrase: "fuga-3" } }],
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
});
