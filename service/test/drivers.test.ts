// Drivers load on first use: the service starts without any, and a session loads only its own.
// (The secret store's library loads only in the store's own thread.)
import { mkdtempSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, expect, it } from "vitest";
import type { ConnectSettings } from "../src/engines/engine";

const require = createRequire(import.meta.url);
// Each driver by the entry points the service imports it through.
const DRIVERS = {
  pg: ["pg"],
  mysql2: ["mysql2", "mysql2/promise"],
  ssh2: ["ssh2"],
  "@napi-rs/keyring": ["@napi-rs/keyring"],
};
const loaded = () =>
  Object.fromEntries(
    Object.entries(DRIVERS).map(([name, entries]) => [
      name,
      entries.some((entry) => require.resolve(entry) in require.cache),
    ]),
  );

// Known SSH hosts go to the data folder: a private one.
const dataHome = mkdtempSync(join(tmpdir(), "tolvanex-drivers-"));
process.env.XDG_DATA_HOME = dataHome;
afterAll(() => rmSync(dataHome, { recursive: true, force: true }));

// Nothing listens on port 1: each open fails at once, after its driver has loaded.
const server = { host: "127.0.0.1", port: 1, username: "nadie", password: "" };

it("starts without a driver, and a session loads its own alone: SQLite none, then pg, mysql2, ssh2", async () => {
  // What the service's start imports, short of listening.
  for (const module of ["http/server", "http/routes", "secretStoreWorker", "secrets", "engines/sqliteWorker"])
    await import(`../src/${module}`);
  const { createEngine } = await import("../src/engines");
  const none = { pg: false, mysql2: false, ssh2: false, "@napi-rs/keyring": false };
  expect(loaded()).toEqual(none);

  const steps: [ConnectSettings, Record<string, boolean>][] = [
    [{ kind: "sqlite", path: "", password: "" }, none],
    [
      { kind: "postgres", ...server },
      { ...none, pg: true },
    ],
    [
      { kind: "mysql", ...server },
      { ...none, pg: true, mysql2: true },
    ],
    [
      {
        kind: "mysql",
        ...server,
        ssh: { host: "127.0.0.1", port: 1, username: "nadie", password: "x", passphrase: "" },
      },
      { ...none, pg: true, mysql2: true, ssh2: true },
    ],
  ];
  for (const [settings, drivers] of steps) {
    await expect(createEngine(settings, "test")).rejects.toThrow();
    expect(loaded(), settings.kind).toEqual(drivers);
  }
});
