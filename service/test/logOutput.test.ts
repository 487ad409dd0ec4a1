// The service's output goes to the window's log file, which may sit on a full disk.
import { closeSync, openSync } from "node:fs";
import { afterAll, beforeAll, expect, it } from "vitest";
import { TestService } from "./harness";

let full: number;
let service: TestService;
beforeAll(async () => {
  // Every write to /dev/full fails as on a full disk.
  full = openSync("/dev/full", "w");
  service = await TestService.start({ output: full });
});
afterAll(async () => {
  await service?.dispose();
  closeSync(full);
});

it("keeps serving when its log cannot be written", async () => {
  // Each of these writes a log line: a change, a failure, a refusal.
  const logged = [
    await service.send("PUT", "/api/app-state", { body: { connections: [], queries: [{ id: "q" }] } }),
    await service.send("GET", "/api/no-existe"),
    await service.send("GET", "/api/app-state", { headers: { Origin: "http://otro.example" } }),
  ];
  expect(logged.map((reply) => reply.status)).toEqual([200, 404, 403]);
  expect(await service.ok("GET", "/api/app-state")).toEqual({ connections: [], queries: [{ id: "q" }] });
});
