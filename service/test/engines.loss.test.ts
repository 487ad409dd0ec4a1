import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { queryAll } from "./querySink";
import { openMysql } from "../src/engines/mysql";
import { openPostgres } from "../src/engines/postgres";
import { mysqlAddress, pgAddress, PrivateServer, SilentRelay, settlesWithin } from "./netServers";

// The watch asks every half second, gives a server a second to come back and a new connection
// a second to open, so that a loss is told in seconds rather than the forty a user's session allows.
beforeAll(() => {
  vi.stubEnv("TOLVANEX_CONNECT_TIMEOUT_MS", "1000");
  vi.stubEnv("TOLVANEX_PING_EVERY_MS", "500");
  vi.stubEnv("TOLVANEX_PING_WAIT_MS", "500");
  vi.stubEnv("TOLVANEX_LOSS_GRACE_MS", "1000");
});
afterAll(() => vi.unstubAllEnvs());

describe("server loss", () => {
  it.each([
    ["postgres", openPostgres],
    ["mariadb", openMysql],
  ] as const)(
    "resolves lost when the %s server dies, and not while it lives",
    async (script, open) => {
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
    },
    60000,
  );
});

describe("a server that stops answering", () => {
  // Through a relay that goes silent, as a network that drops everything or a server that hangs:
  // no connection closes, so only the watch connection's unanswered question tells.
  it.concurrent.each([
    ["PostgreSQL", openPostgres, pgAddress],
    ["MariaDB", openMysql, mysqlAddress],
  ] as const)(
    "%s: the session is lost and a read waiting on it fails with the reason",
    async (_name, open, address) => {
      const server = address();
      const relay = await SilentRelay.start(server);
      try {
        const own = await open({ ...server, host: "127.0.0.1", port: relay.port });
        await own.tables(server.database);
        // Questions that are answered keep the session.
        expect(await settlesWithin(own.lost, 2500)).toBe(false);
        relay.stall();
        const waiting = own.tables(server.database);
        const outcome = waiting.then(
          () => "answered",
          (error: Error) => error.message,
        );
        expect(await settlesWithin(own.lost, 45000)).toBe(true);
        expect(await outcome).toBe("Se perdió la conexión con el servidor de la base de datos.");
        await own.close();
      } finally {
        relay.close();
      }
    },
    80000,
  );
});
