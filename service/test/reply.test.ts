import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { sendJson } from "../src/http/reply";
import { send } from "./harness";

// Each request's path names the body the server answers with.
const bodies: Record<string, object> = {
  small: { tables: [{ name: "clientes" }], extra: undefined },
  page: {
    columns: [
      { name: "id", type: "int" },
      { name: "texto", type: "text" },
    ],
    skipped: undefined,
    rows: Array.from({ length: 250 }, (_, i) => [
      i,
      i % 2 ? `fila ${i} · ñandú "citada" \\ \n` : null,
      { n: i, lista: [i, "€"] },
    ]),
    primaryKeys: ["id"],
    total: 250,
  },
  onlyRows: { rows: Array.from({ length: 101 }, (_, i) => [i]) },
  firstUndefined: { before: undefined, rows: Array.from({ length: 300 }, (_, i) => ["😀".repeat(i % 3)]) },
};

let server: Server;
beforeAll(async () => {
  server = createServer((req, res) => sendJson(res, 200, bodies[req.url!.slice(1)]));
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
});
afterAll(() => new Promise<void>((resolve) => server.close(() => resolve())));

describe("JSON replies", () => {
  it.each(Object.keys(bodies))(
    "%s: the same JSON as the whole body serialised at once, its length in bytes",
    async (name) => {
      const { port } = server.address() as AddressInfo;
      const reply = await send(port, "GET", `/${name}`, { Host: `127.0.0.1:${port}` });
      expect(reply.text).toBe(JSON.stringify(bodies[name]));
      expect(Number(reply.headers["content-length"])).toBe(Buffer.byteLength(reply.text));
    },
  );
});
