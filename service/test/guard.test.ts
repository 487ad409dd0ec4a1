import { execFile } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { INDEX_HTML, TestService } from "./harness";

let service: TestService;
beforeAll(async () => {
  service = await TestService.start();
});
afterAll(() => service?.dispose());

const state = {
  connections: [{ id: "a", name: "A", kind: "sqlite", path: "/tmp/a.db", status: "disconnected" }],
  queries: [],
};

describe("guard", () => {
  it("refuses near-miss origins and forged hosts with 403 and no effect", async () => {
    await service.ok("PUT", "/api/app-state", state);
    const port = service.port;
    const cases: [string, Record<string, string>][] = [
      ["look-alike scheme host", { Origin: "tolvanex://localhost.evil" }],
      ["origin with a suffix", { Origin: `http://127.0.0.1:${port}.evil.com` }],
      ["neighbouring port", { Origin: `http://127.0.0.1:${port + 1}` }],
      ["null origin", { Origin: "null" }],
      ["https instead of http", { Origin: `https://127.0.0.1:${port}` }],
      ["trailing slash", { Origin: `http://127.0.0.1:${port}/` }],
      ["dev server outside development", { Origin: "http://127.0.0.1:5173" }],
      ["rebound DNS name", { Host: `evil.example:${port}` }],
      ["host on another port", { Host: `127.0.0.1:${port + 1}` }],
      ["host without port", { Host: "localhost" }],
      ["cross-site request without origin", { "Sec-Fetch-Site": "cross-site" }],
    ];
    for (const [name, headers] of cases) {
      const changed = { connections: [], queries: [{ id: name }] };
      const put = await service.send("PUT", "/api/app-state", { body: changed, headers });
      expect(put.status, name).toBe(403);
      expect(put.json.error, name).toBeTruthy();
      expect(put.headers["access-control-allow-origin"], name).toBeUndefined();
      const preflight = await service.send("OPTIONS", "/api/app-state", {
        headers: { ...headers, "Access-Control-Request-Method": "PUT" },
      });
      if (headers.Origin || headers.Host) expect(preflight.status, name).toBe(403);
    }
    expect(await service.ok("GET", "/api/app-state")).toEqual(state);
  });

  // Needs the right to start a process as another user.
  it.runIf(process.getuid?.() === 0)(
    "answers no other user of the machine, and tells that user's window why",
    async () => {
      await service.ok("PUT", "/api/app-state", state);
      const get = (path: string) =>
        `require("http").get({ port: ${service.port}, path: "${path}" }, (r) => { let t = ""; r.on("data", (c) => (t += c)); r.on("end", () => console.log(r.statusCode, t)); })`;
      const asNobody = (script: string) =>
        new Promise<string>((resolve, reject) =>
          execFile(process.execPath, ["-e", script], { uid: 65534, gid: 65534, cwd: "/" }, (error, out) =>
            error ? reject(error) : resolve(out.trim()),
          ),
        );
      const refused = JSON.stringify({
        error: `En el puerto ${service.port} responde el servicio de Tolvanex_DB de otro usuario de este equipo. Pídele que cierre su Tolvanex_DB, o abre el tuyo con otro puerto en la variable TOLVANEX_PORT.`,
      });
      for (const path of ["/api/app-state", "/api/sessions", "/"]) {
        expect(await asNobody(get(path)), path).toBe(`403 ${refused}`);
      }
      // That user's own window reads why; its preflight is answered, its request does nothing.
      const fromWindow = (method: string, body?: string) =>
        `const r = require("http").request({ port: ${service.port}, path: "/api/app-state", method: "${method}", headers: { Origin: "tolvanex://localhost", "Content-Type": "application/json", "Access-Control-Request-Method": "PUT" } }, (r) => { let t = ""; r.on("data", (c) => (t += c)); r.on("end", () => console.log(r.statusCode, r.headers["access-control-allow-origin"], t)); }); r.end(${JSON.stringify(body ?? "")});`;
      expect(await asNobody(fromWindow("OPTIONS"))).toBe("204 tolvanex://localhost");
      expect(await asNobody(fromWindow("PUT", JSON.stringify({ connections: [], queries: [] })))).toBe(
        `403 tolvanex://localhost ${refused}`,
      );
      expect(await service.ok("GET", "/api/app-state")).toEqual(state);
    },
  );

  it("lets another site navigate only to a backup download, and serves that only to navigations", async () => {
    const crossSite = { "Sec-Fetch-Site": "cross-site", "Sec-Fetch-Mode": "navigate" };
    const path = "/api/connections/p/databases/main/backups/copia.sqlite";
    for (const headers of <Record<string, string>[]>[
      crossSite,
      {},
      { Origin: "tolvanex://localhost", "Sec-Fetch-Site": "cross-site", "Sec-Fetch-Mode": "navigate" },
    ]) {
      const download = await service.send("GET", path, { headers });
      expect(download.status, JSON.stringify(headers)).toBe(404);
      expect(download.headers["cross-origin-resource-policy"]).toBe("same-origin");
    }
    for (const headers of <Record<string, string>[]>[
      { "Sec-Fetch-Site": "cross-site", "Sec-Fetch-Mode": "no-cors", "Sec-Fetch-Dest": "image" },
      { "Sec-Fetch-Site": "same-origin", "Sec-Fetch-Mode": "no-cors", "Sec-Fetch-Dest": "image" },
      { Origin: service.origin, "Sec-Fetch-Site": "same-origin", "Sec-Fetch-Mode": "cors", "Sec-Fetch-Dest": "empty" },
    ]) {
      expect((await service.send("GET", path, { headers })).status, JSON.stringify(headers)).toBe(403);
    }
    for (const [method, path] of [
      ["GET", "/api/connections/p/databases/main/backups"],
      ["POST", "/api/connections/p/databases/main/backups"],
      ["GET", "/api/app-state"],
    ]) {
      expect((await service.send(method, path, { headers: crossSite })).status, `${method} ${path}`).toBe(403);
    }
  });

  it("admits each of its own origins and echoes it", async () => {
    for (const origin of ["tolvanex://localhost", service.origin, `http://localhost:${service.port}`]) {
      const reply = await service.send("GET", "/api/sessions", { headers: { Origin: origin } });
      expect(reply.status).toBe(200);
      expect(reply.headers["access-control-allow-origin"]).toBe(origin);
      expect(reply.headers.vary).toBe("Origin");
    }
    const byName = await service.send("GET", "/api/sessions", { headers: { Host: `localhost:${service.port}` } });
    expect(byName.status).toBe(200);
  });

  it("answers preflights with the admitted origin only", async () => {
    const reply = await service.send("OPTIONS", "/api/connections/x%2Fy/databases/main/tables/t/rows", {
      headers: {
        Origin: "tolvanex://localhost",
        "Access-Control-Request-Method": "DELETE",
        "Access-Control-Request-Headers": "content-type",
      },
    });
    expect(reply.status).toBe(204);
    expect(reply.headers["access-control-allow-origin"]).toBe("tolvanex://localhost");
    expect(reply.headers.vary).toBe("Origin");
    expect(reply.headers["access-control-allow-methods"]).toBe("GET, POST, PUT, DELETE");
    expect(reply.headers["access-control-allow-headers"]).toBe("Content-Type");
  });

  it("admits the development server only in development", async () => {
    const dev = await TestService.start({ env: { TOLVANEX_DEV: "1" } });
    try {
      const reply = await dev.send("GET", "/api/sessions", { headers: { Origin: "http://127.0.0.1:5173" } });
      expect(reply.status).toBe(200);
      expect(reply.headers["access-control-allow-origin"]).toBe("http://127.0.0.1:5173");
      const other = await dev.send("GET", "/api/sessions", { headers: { Origin: "http://localhost:5173" } });
      expect(other.status).toBe(403);
    } finally {
      await dev.dispose();
    }
  });

  it("refuses writes whose body is not declared as JSON, and bodies that are not JSON objects", async () => {
    const before = await service.ok("GET", "/api/app-state");
    const text = JSON.stringify({ connections: [], queries: [] });
    for (const type of [undefined, "text/plain", "application/x-www-form-urlencoded", "multipart/form-data"]) {
      const headers: Record<string, string> = type ? { "Content-Type": type } : {};
      const reply = await service.send("PUT", "/api/app-state", { raw: text, headers });
      expect(reply.status, String(type)).toBe(403);
    }
    const cases: [string, number][] = [
      ["{not json", 400],
      ["[1,2]", 400],
      ['"text"', 400],
      ['{"connections": {}, "queries": []}', 400],
    ];
    for (const [raw, status] of cases) {
      const reply = await service.send("PUT", "/api/app-state", {
        raw,
        headers: { "Content-Type": "application/json" },
      });
      expect(reply.status, raw).toBe(status);
      expect(typeof reply.json.error, raw).toBe("string");
    }
    expect(await service.ok("GET", "/api/app-state")).toEqual(before);
  });

  it("refuses bodies beyond the limit with 413", async () => {
    const declared = await service
      .send("PUT", "/api/app-state", {
        raw: "{}",
        headers: { "Content-Type": "application/json", "Content-Length": String(17 * 1024 * 1024) },
      })
      .catch((error: Error) => ({ status: -1, error }));
    expect(declared.status).toBe(413);
    const big = JSON.stringify({ connections: [], queries: [{ sql: "x".repeat(17 * 1024 * 1024) }] });
    const reply = await service
      .send("PUT", "/api/app-state", { raw: big, headers: { "Content-Type": "application/json" } })
      .catch((error: Error) => ({ status: -1, error }));
    // The service answers before the whole body is sent; the client may see a reset instead.
    expect([413, -1]).toContain(reply.status);
    expect((await service.ok("GET", "/api/app-state")).queries).toEqual([]);
  });

  it("puts the safety headers on replies and reports unknown operations as JSON", async () => {
    const reply = await service.send("GET", "/api/nothing-here");
    expect(reply.status).toBe(404);
    expect(reply.json.error).toBeTruthy();
    expect(reply.headers["x-content-type-options"]).toBe("nosniff");
    expect(reply.headers["cross-origin-resource-policy"]).toBe("same-origin");
    const wrongMethod = await service.send("PATCH", "/api/app-state", { body: {} });
    expect(wrongMethod.status).toBe(405);
  });
});

describe("the UI files", () => {
  // The page names the platform it runs on, so that it words its few platform texts for it.
  const SERVED_PAGE = INDEX_HTML.replace("<head>", '<head><meta name="tolvanex-platform" content="linux">');

  it("serves index.html, naming the platform, with the content security policy for any unknown path", async () => {
    for (const path of ["/", "/index.html", "/some/route", "/assets/missing.js"]) {
      const reply = await service.send("GET", path);
      expect(reply.status, path).toBe(200);
      expect(reply.text, path).toBe(SERVED_PAGE);
      expect(reply.headers["content-length"], path).toBe(String(Buffer.byteLength(SERVED_PAGE)));
      expect(reply.headers["content-security-policy"], path).toBe(
        "default-src 'self'; " +
          `connect-src 'self' http://127.0.0.1:${service.port}; ` +
          "img-src 'self' blob: data:; style-src 'self' 'unsafe-inline'; script-src 'self'",
      );
    }
  });

  it("is served to another page of the same site, but never shown inside its frame", async () => {
    const framed = { "Sec-Fetch-Site": "same-site", "Sec-Fetch-Mode": "navigate", "Sec-Fetch-Dest": "iframe" };
    const reply = await service.send("GET", "/", { headers: framed });
    expect([reply.status, reply.headers["x-frame-options"]]).toEqual([200, "DENY"]);
  });

  it("serves every other file as it is", async () => {
    const script = 'document.title = "<head>";';
    mkdirSync(join(service.folders.dist, "assets"), { recursive: true });
    writeFileSync(join(service.folders.dist, "assets", "app.js"), script);
    const reply = await service.send("GET", "/assets/app.js");
    expect([reply.status, reply.headers["content-type"], reply.text]).toEqual([
      200,
      "text/javascript; charset=utf-8",
      script,
    ]);
    expect(reply.headers["content-security-policy"]).toBeUndefined();
  });

  it("never reads outside the UI folder", async () => {
    for (const path of [
      "/../../etc/passwd",
      "/%2e%2e/%2e%2e/etc/passwd",
      "/..%2f..%2f..%2fetc%2fpasswd",
      "/%2e%2e%2f%2e%2e%2fdata",
    ]) {
      const reply = await service.send("GET", path);
      expect(reply.text, path).not.toContain("root:");
      if (reply.status === 200) expect(reply.text, path).toBe(SERVED_PAGE);
    }
  });
});
