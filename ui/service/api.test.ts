import { afterEach, describe, expect, test, vi } from "vitest";
import type { ConnectionProfile } from "../workspace/records";
import * as api from "./api";
import { IncompleteReplyError, MalformedReplyError, ReplyError, TransportError, failureMessage } from "./errors";
import { fakeFetch, jsonReply } from "./fakeFetch";

const BASE = "http://127.0.0.1:8791";

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const profile: ConnectionProfile = {
  id: "p1",
  name: "Ventas",
  kind: "postgres",
  host: "db",
  port: 5432,
  username: "ana",
  status: "connected",
};

describe("paths", () => {
  test.each([
    ["a/b", "a%2Fb"],
    ["x&y", "x%26y"],
    ["mi tabla", "mi%20tabla"],
    ["año€", "a%C3%B1o%E2%82%AC"],
    ["public.users", "public.users"],
    ["keep-_.!~*'()", "keep-_.!~*'()"],
    ["50%", "50%25"],
  ])("a table named %j travels as %s", async (table, encoded) => {
    const { requests } = fakeFetch(jsonReply(200, {}));
    await api.runTableAction("p 1", "d/b", table, "empty");
    expect(requests[0].url).toBe(`${BASE}/api/connections/p%201/databases/d%2Fb/tables/${encoded}/action`);
  });

  test("the rows read carries page, size and an encoded sort in order", async () => {
    const { requests } = fakeFetch(
      jsonReply(200, { columns: [], rows: [], page: 2, pageSize: 25, total: 0, totalPages: 0 }),
    );
    await api.getRows("p1", "db", "a/b", { page: 2, pageSize: 25, sort: { column: "x&y z", direction: "desc" } });
    await api.getRows("p1", "db", "t", { page: 1, pageSize: 100 });
    expect(requests.map((request) => request.url)).toEqual([
      `${BASE}/api/connections/p1/databases/db/tables/a%2Fb/rows?page=2&pageSize=25&sort=x%26y%20z&direction=desc`,
      `${BASE}/api/connections/p1/databases/db/tables/t/rows?page=1&pageSize=100`,
    ]);
  });

  test("password and ssh-secret keep a UUID as is and never let an id change the path", async () => {
    const { requests } = fakeFetch(jsonReply(200, {}));
    const uuid = "0f8fad5b-d9cb-469f-a165-70867728950e";
    await api.storePassword(uuid, "ana", "pw");
    await api.storeSshSecret(uuid, "root", { password: "s", passphrase: "" });
    await api.storePassword("../../app-state", "ana", "pw");
    expect(requests.map((request) => request.url)).toEqual([
      `${BASE}/api/connections/${uuid}/password`,
      `${BASE}/api/connections/${uuid}/ssh-secret`,
      `${BASE}/api/connections/..%2F..%2Fapp-state/password`,
    ]);
    expect(JSON.parse(requests[1].body!)).toEqual({ username: "root", password: "s", passphrase: "" });
  });

  test("the backup and whole-table CSV downloads point the window at the encoded address", () => {
    const location = { href: "" };
    vi.spyOn(window, "location", "get").mockReturnValue(location as unknown as Location);
    api.downloadBackup("p1", "my db", "copia 1.sql");
    expect(location.href).toBe(`${BASE}/api/connections/p1/databases/my%20db/backups/copia%201.sql`);
    api.downloadTableCsv("p1", "my db", "ventas/2024 & más");
    expect(location.href).toBe(
      `${BASE}/api/connections/p1/databases/my%20db/tables/ventas%2F2024%20%26%20m%C3%A1s/csv`,
    );
  });
});

describe("request bodies", () => {
  test("a query without a database sends database null, with the JSON content type", async () => {
    const { requests } = fakeFetch(jsonReply(200, { columns: [], rows: [], durationMs: 3 }));
    const reply = await api.runQuery("p1", "SELECT 1", null);
    expect(requests[0].method).toBe("POST");
    expect(requests[0].headers).toEqual({ "Content-Type": "application/json" });
    expect(requests[0].body).toBe('{"sql":"SELECT 1","database":null}');
    expect(reply.affectedRows).toBe(0);
  });

  test("connect leaves absent members out and sends a non-number port as null", async () => {
    const { requests } = fakeFetch(jsonReply(200, { databases: ["a", "b"] }));
    const typed = { ...profile, port: Number.NaN, ssh: { enabled: true, host: "gw", port: null, username: "u" } };
    expect(await api.connect(typed, "", false)).toEqual({ databases: ["a", "b"] });
    expect(JSON.parse(requests[0].body!)).toEqual({
      id: "p1",
      name: "Ventas",
      kind: "postgres",
      host: "db",
      port: null,
      username: "ana",
      ssh: { enabled: true, host: "gw", port: null, username: "u" },
      status: "connected",
      password: "",
      savePassword: false,
    });
  });

  test("requests without a body carry no content type; sessions bypass the cache", async () => {
    const { requests } = fakeFetch(jsonReply(200, { connectionIds: ["p1"] }));
    expect(await api.getSessions()).toEqual(["p1"]);
    expect(requests[0].headers).toEqual({});
    expect(requests[0].body).toBeUndefined();
    expect(requests[0].init.cache).toBe("no-store");
    expect(requests[0].init.credentials).toBe("omit");
  });

  test("a row delete carries its keys as a JSON body", async () => {
    const { requests } = fakeFetch(jsonReply(200, {}));
    await api.deleteRow("p1", "db", "t", { id: 7 });
    expect(requests[0].method).toBe("DELETE");
    expect(requests[0].headers["Content-Type"]).toBe("application/json");
    expect(requests[0].body).toBe('{"keys":{"id":7}}');
  });
});

describe("replies", () => {
  test.each<[string, Response | Error, unknown, string]>([
    ["failure with error", jsonReply(400, { error: "tabla inexistente" }), ReplyError, "tabla inexistente"],
    ["failure without error", jsonReply(500, {}), ReplyError, "No se pudo."],
    ["failure with empty error", jsonReply(500, { error: "" }), ReplyError, "No se pudo."],
    ["failure that is not JSON", new Response("<html>", { status: 502 }), MalformedReplyError, ""],
    [
      "success with an empty body (204)",
      new Response(null, { status: 204 }),
      MalformedReplyError,
      "Unexpected end of JSON input",
    ],
    ["no reply", new TypeError("Failed to fetch"), TransportError, "Failed to fetch"],
  ])("%s", async (_name, answer, errorClass, shown) => {
    fakeFetch(answer);
    const failure = await api.deleteBackup("p1", "db", "b.sql").catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(errorClass);
    if (shown) expect(failureMessage(failure, "No se pudo.")).toBe(shown);
  });

  test("a success body is parsed as JSON whatever the content type", async () => {
    fakeFetch(
      new Response('{"tables":[{"name":"a"},{"name":"public.b"}]}', { headers: { "Content-Type": "text/plain" } }),
    );
    expect(await api.getTableNames("p1", "db")).toEqual(["a", "public.b"]);
  });

  test("a success without a required member fails with the caller's fallback", async () => {
    fakeFetch(jsonReply(200, { rows: [] }));
    const failure = await api.runQuery("p1", "SELECT 1", "db").catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(IncompleteReplyError);
    expect(failureMessage(failure, "No se pudo ejecutar la consulta.")).toBe("No se pudo ejecutar la consulta.");
    // A column map without its schema is no map: the editor asks again later.
    fakeFetch(jsonReply(200, { tables: [] }));
    expect(await api.getColumns("p1", "db").catch((error: unknown) => error)).toBeInstanceOf(IncompleteReplyError);
  });

  test("optional members default: missing lists are empty, missing passwords count as none", async () => {
    fakeFetch(jsonReply(200, { passwords: { a: true, b: false, c: "yes" } }));
    expect(await api.getPasswordStatus(["a", "b", "c"])).toEqual({ a: true, b: false, c: false });
    fakeFetch(jsonReply(200, {}));
    expect(await api.getPasswordStatus(["a"])).toEqual({});
    expect(await api.getSessions()).toBeNull();
    expect(await api.getAppState()).toEqual({ connections: [], queries: [] });
    fakeFetch(jsonReply(200, { connections: {}, queries: [{ id: "q" }] }));
    expect(await api.getAppState()).toEqual({ connections: [], queries: [{ id: "q" }] });
  });

  test("the app-state write is done on any 2xx reply, and fails on a refusal or without a reply", async () => {
    fakeFetch(new Response("", { status: 204 }));
    await expect(api.putAppState({ connections: [], queries: [] })).resolves.toBeUndefined();
    for (const [reply, error] of [
      [jsonReply(503, { error: "Disco lleno" }), "Disco lleno"],
      [new Response("boom", { status: 500 }), undefined],
    ] as const) {
      fakeFetch(reply);
      const failure = await api.putAppState({ connections: [], queries: [] }).catch((e: unknown) => e);
      expect(failure).toBeInstanceOf(ReplyError);
      expect((failure as ReplyError).error).toBe(error);
    }
    fakeFetch(new TypeError("Failed to fetch"));
    await expect(api.putAppState({ connections: [], queries: [] })).rejects.toBeInstanceOf(TransportError);
  });

  test("a profile deletion is sent and forgotten, even without a service", async () => {
    const { requests } = fakeFetch(new TypeError("Failed to fetch"));
    expect(api.deleteConnection("a/b")).toBeUndefined();
    await Promise.resolve();
    expect(requests[0]).toMatchObject({ method: "DELETE", url: `${BASE}/api/connections/a%2Fb` });
  });
});
