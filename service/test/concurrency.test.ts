import { afterAll, beforeAll, expect, it } from "vitest";
import { TestService } from "./harness";

let service: TestService;
beforeAll(async () => {
  service = await TestService.start();
});
afterAll(() => service?.dispose());

it("answers the session poll and other sessions while one SQLite session runs a long query", async () => {
  for (const id of ["lenta", "rapida"]) {
    await service.ok("POST", "/api/connect", { id, kind: "sqlite", path: `~/${id}.db`, password: "", savePassword: false });
  }
  const events: string[] = [];
  // A recursive count that keeps SQLite busy for a few seconds.
  const long = service
    .ok("POST", "/api/connections/lenta/query", {
      sql: "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 15000000) SELECT count(*) FROM c",
      database: null,
    })
    .then((reply) => {
      events.push("long query");
      return reply;
    });
  await new Promise((resolve) => setTimeout(resolve, 200));
  const sessions = await service.ok("GET", "/api/sessions");
  events.push("sessions");
  await service.ok("POST", "/api/connections/rapida/query", { sql: "SELECT 1", database: "main" });
  events.push("other session");

  expect((await long).rows).toEqual([[15000000]]);
  expect(sessions.connectionIds.sort()).toEqual(["lenta", "rapida"]);
  expect(events).toEqual(["sessions", "other session", "long query"]);
});
