// Drivers load on first use: the service starts without any, and a session loads only its own.
import { mkdtempSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, expect, it } from "vitest";
import type { ConnectSettings } from "../src/engines/engine";

const require = createRequire(import.meta.url);
const loaded = () => Object.fromEntries(["pg", "mysql2", "ssh2"].map((name) => [name, require.resolve(name) in require.cache]));

// Known SSH hosts go to the data folder: a private one.
const dataHome = mkdtempSync(join(tmpdir(), "tolvanex-drivers-"));
process.env.XDG_DATA_HOME = dataHome;
afterAll(() => rmSync(dataHome, { recursive: true, force: true }));

// Nothing listens on port 1: each open fails at once, after its driver has loaded.
const server = { host: "127.0.0.1", port: 1, username: "nadie", password: "" };

it("starts without a driver, and a session loads its own alone: SQLite none, then pg, mysql2, ssh2", async () => {
  await import("../src/http/server");
  await import("../src/http/routes");
  const { createEngine } = await import("../src/engines");
  expect(loaded()).toEqual({ pg: false, mysql2: false, ssh2: false });

  const steps: [ConnectSettings, Record<string, boolean>][] = [
    [{ kind: "sqlite", path: "", password: "" }, { pg: false, mysql2: false, ssh2: false }],
    [{ kind: "postgres", ...server }, { pg: true, mysql2: false, ssh2: false }],
    [{ kind: "mysql", ...server }, { pg: true, mysql2: true, ssh2: false }],
    [
      { kind: "mysql", ...server, ssh: { host: "127.0.0.1", port: 1, username: "nadie", password: "x", passphrase: "" } },
      { pg: true, mysql2: true, ssh2: true },
    ],
  ];
  for (const [settings, drivers] of steps) {
    await expect(createEngine(settings, "test")).rejects.toThrow();
    expect(loaded(), settings.kind).toEqual(drivers);
  }
});
