import { describe, expect, it } from "vitest";
import { queryAll } from "./querySink";
import { openMysql } from "../src/engines/mysql";
import { openPostgres } from "../src/engines/postgres";
import { PrivateServer, settlesWithin } from "./netServers";

describe("server loss", () => {
  it.each([
    ["postgres", openPostgres],
    ["mariadb", openMysql],
  ] as const)("resolves lost when the %s server dies, and not while it lives", async (script, open) => {
    const server = new PrivateServer(script);
    try {
      const own = await open(server.address());
      await queryAll(own, null, "SELECT 1");
      expect(await settlesWithin(own.lost, 300)).toBe(false);
      server.kill();
      expect(await settlesWithin(own.lost, 10000)).toBe(true);
      await own.close();
    } finally {
      server.stop();
    }
  }, 60000);
});
