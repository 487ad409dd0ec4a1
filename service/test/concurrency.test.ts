import { execFileSync } from "node:child_process";
import type { ClientRequest } from "node:http";
import { afterAll, beforeAll, expect, it } from "vitest";
import { readByService, TestService } from "./harness";

let service: TestService;
beforeAll(async () => {
  service = await TestService.start();
});
afterAll(() => service?.dispose());

it("answers the session poll and other sessions while one SQLite session runs a long query", async () => {
  for (const id of ["lenta", "rapida"]) {
    await service.ok("POST", "/api/connect", {
      id,
      kind: "sqlite",
      path: `~/${id}.db`,
      password: "",
      savePassword: false,
    });
  }
  const events: string[] = [];
  // A recursive count that keeps SQLite busy for a few seconds.
  let sent: ClientRequest | undefined;
  const long = service
    .send("POST", "/api/connections/lenta/query", {
      body: {
        sql: "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 15000000) SELECT count(*) FROM c",
        database: null,
      },
      onRequest: (request) => (sent = request),
    })
    .then((reply) => {
      events.push("long query");
      return reply;
    });
  await readByService(sent!);
  const sessions = await service.ok("GET", "/api/sessions");
  events.push("sessions");
  await service.ok("POST", "/api/connections/rapida/query", { sql: "SELECT 1", database: "main" });
  events.push("other session");

  expect((await long).json.rows).toEqual([[15000000]]);
  expect(sessions.connectionIds.sort()).toEqual(["lenta", "rapida"]);
  expect(events).toEqual(["sessions", "other session", "long query"]);
});

it("queues a burst of 3000 concurrent requests instead of resetting them", async () => {
  // The listening socket's queue length ("Send-Q" of a listener) must hold the whole burst.
  const listener = execFileSync("ss", ["-Hltn", `sport = :${service.port}`], { encoding: "utf8" })
    .trim()
    .split(/\s+/);
  expect(Number(listener[2])).toBeGreaterThanOrEqual(3000);

  const replies = await Promise.all(
    Array.from({ length: 3000 }, (_, i) =>
      (i % 2 === 0
        ? service.send("GET", "/api/sessions")
        : service.send("POST", "/api/connections/nadie/query", { body: { sql: "SELECT 1", database: null } })
      ).then(
        (reply) => reply.status,
        (error: NodeJS.ErrnoException) => error.code ?? error.message,
      ),
    ),
  );
  expect(replies.filter((status) => typeof status !== "number")).toEqual([]);
  expect(new Set(replies)).toEqual(new Set([200, 409]));
});
