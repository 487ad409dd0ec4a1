import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeFetch, jsonReply, type RecordedRequest } from "../service/fakeFetch";
import type { ConnectionProfile } from "../workspace/records";
import { resetWorkspace, selectConnection, selectedConnectionId } from "../workspace/state";
import { connections, editConnectionTarget, newConnectionOpen, openEditConnection, openNewConnection } from "./state";
import { writable } from "../workspace/testState";
import {
  buildProfile,
  initialForm,
  PASSWORD_SAVE_FAILED,
  profileReady,
  saveProfile,
  SSH_SECRET_SAVE_FAILED,
  TEST_FAILED,
  TEST_UNAVAILABLE,
  testProfile,
  type ConnectionForm,
} from "./profileForm";

const pgWithTunnel: ConnectionProfile = {
  id: "pg-1",
  name: "Ventas",
  kind: "postgres",
  host: "10.0.0.5",
  port: 5433,
  username: "ventas",
  database: "tienda",
  ssh: { enabled: true, host: "bastion", port: 2222, username: "ops", privateKeyPath: "~/.ssh/ops" },
  source: "import",
  status: "connected",
};

/** The dialog's fields after typing `changes`; a new profile gets a known id. */
const form = (changes: Partial<ConnectionForm> = {}, initial?: ConnectionProfile): ConnectionForm => ({
  ...initialForm(initial),
  ...(initial ? {} : { id: "fixed-id" }),
  ...changes,
});

/** The profile that a new dialog's untouched fields give, with `changes`. */
const newProfile = (changes: Partial<ConnectionProfile> = {}): ConnectionProfile => ({
  id: "fixed-id",
  name: "Nueva conexión mysql",
  kind: "mysql",
  host: "localhost",
  port: 3306,
  source: "manual",
  status: "disconnected",
  ...changes,
});

const path = (request: RecordedRequest) => `${request.method} ${new URL(request.url).pathname}`;
const body = (request: RecordedRequest) => JSON.parse(request.body!) as Record<string, unknown>;

beforeEach(() => {
  localStorage.clear();
  resetWorkspace();
});
afterEach(() => vi.unstubAllGlobals());

describe("initial values", () => {
  it("a new profile starts on MySQL at localhost:3306 with SSH port 22 and secrets kept", () => {
    const fresh = initialForm();
    expect(fresh.id).toMatch(/^[0-9a-f-]{36}$/);
    expect(fresh).toMatchObject({
      kind: "mysql",
      name: "",
      host: "localhost",
      portText: "3306",
      password: "",
      saveSecrets: true,
      sshOn: false,
      sshPortText: "22",
    });
  });

  it.each<[string, Partial<ConnectionProfile>, string]>([
    ["PostgreSQL without a port", { kind: "postgres", port: undefined }, "5432"],
    ["SQLite (switching it to MySQL keeps this)", { kind: "sqlite", port: undefined }, "5432"],
    ["MySQL whose port was not a number", { kind: "mysql", port: null }, "3306"],
    ["a port of its own", { kind: "mysql", port: 3307 }, "3307"],
  ])("editing %s shows port %s", (_case, changes, portText) => {
    expect(initialForm({ ...pgWithTunnel, ...changes }).portText).toBe(portText);
  });

  it("editing takes every field from the profile, but never a secret", () => {
    expect(initialForm(pgWithTunnel)).toEqual({
      id: "pg-1",
      kind: "postgres",
      name: "Ventas",
      host: "10.0.0.5",
      portText: "5433",
      user: "ventas",
      database: "tienda",
      path: "",
      password: "",
      saveSecrets: true,
      sshOn: true,
      sshHost: "bastion",
      sshPortText: "2222",
      sshUser: "ops",
      sshKeyPath: "~/.ssh/ops",
      sshPassword: "",
      passphrase: "",
    });
  });
});

describe("the port fields", () => {
  const tunnel = { sshOn: true, sshHost: "bastion", sshUser: "ops" };

  // Only a text of digits is a number; anything else is kept as null for the service to refuse.
  it.each<[string, number | null]>([
    ["5432", 5432],
    ["0", 0],
    ["007", 7],
    ["", 0],
    ["0x10", null],
    ["1e3", null],
    ["5432.0", null],
    ["-1", null],
    ["+80", null],
    [" 80", null],
    ["80 ", null],
    ["Infinity", null],
    ["٣٣٠٦", null],
    ["abc", null],
  ])("port %j reads as %j", (text, port) => {
    expect(buildProfile(form({ portText: text })).port).toBe(port);
  });

  it.each<[string, number | null]>([
    ["2222", 2222],
    ["", 22],
    ["0x16", null],
    ["2e1", null],
  ])("SSH port %j reads as %j", (text, port) => {
    expect(buildProfile(form({ ...tunnel, sshPortText: text })).ssh?.port).toBe(port);
  });
});

describe("building the profile", () => {
  const tunnel = { sshOn: true, sshHost: "bastion", sshPortText: "2222", sshUser: "ops" };
  const edited = (changes: Partial<ConnectionProfile>): ConnectionProfile => ({
    ...pgWithTunnel,
    status: "disconnected",
    ...changes,
  });

  it.each<[string, Partial<ConnectionForm>, ConnectionProfile | undefined, ConnectionProfile]>([
    ["a new profile saved at once", {}, undefined, newProfile({})],
    [
      "an empty name names the engine",
      { kind: "postgres" },
      undefined,
      newProfile({ kind: "postgres", name: "Nueva conexión postgres" }),
    ],
    ["the name is kept as typed", { name: "  Ventas " }, undefined, newProfile({ name: "  Ventas " })],
    ["an empty port is 0", { portText: "" }, undefined, newProfile({ port: 0 })],
    ["letters in the port give null", { portText: "abc" }, undefined, newProfile({ port: null })],
    [
      "user and database when typed",
      { user: "root", database: "crm" },
      undefined,
      newProfile({ username: "root", database: "crm" }),
    ],
    [
      "SQLite: the path and a database typed before, no network fields",
      { kind: "sqlite", path: "~/datos.db", user: "root", database: "main", ...tunnel },
      undefined,
      {
        id: "fixed-id",
        name: "Nueva conexión sqlite",
        kind: "sqlite",
        database: "main",
        path: "~/datos.db",
        source: "manual",
        status: "disconnected",
      },
    ],
    [
      "SSH on",
      { ...tunnel, sshKeyPath: "~/.ssh/id" },
      undefined,
      newProfile({ ssh: { enabled: true, host: "bastion", port: 2222, username: "ops", privateKeyPath: "~/.ssh/id" } }),
    ],
    [
      "an empty SSH port is 22",
      { ...tunnel, sshPortText: "" },
      undefined,
      newProfile({ ssh: { enabled: true, host: "bastion", port: 22, username: "ops" } }),
    ],
    [
      "letters in the SSH port give null",
      { ...tunnel, sshPortText: "x" },
      undefined,
      newProfile({ ssh: { enabled: true, host: "bastion", port: null, username: "ops" } }),
    ],
    ["editing keeps the id and the source, and disconnects", {}, pgWithTunnel, edited({})],
    ["SSH switched off while editing drops it", { sshOn: false }, pgWithTunnel, edited({ ssh: undefined })],
    ["a source-less profile gets manual", {}, { ...pgWithTunnel, source: undefined }, edited({ source: "manual" })],
  ])("%s", (_case, changes, initial, expected) => {
    const built = buildProfile(form(changes, initial), initial);
    expect(built).toEqual(expected);
    if (!expected.ssh) expect(built).not.toHaveProperty("ssh");
  });
});

describe("test", () => {
  it.each<[string, Response | Error, boolean, string]>([
    ["with a version", jsonReply(200, { version: "8.0.36" }), true, "Conexión exitosa · Versión del servidor: 8.0.36"],
    ["without a version", jsonReply(200, {}), true, "Conexión exitosa"],
    [
      "refused with a text",
      jsonReply(502, { error: "Access denied for user 'x'" }),
      false,
      "Access denied for user 'x'",
    ],
    ["refused without a text", jsonReply(500, {}), false, TEST_FAILED],
    ["no service", new TypeError("Failed to fetch"), false, TEST_UNAVAILABLE],
  ])("%s", async (_case, answer, success, message) => {
    fakeFetch(answer);
    expect(await testProfile(form())).toEqual({ success, message });
  });

  it("sends the built profile, the password and the SSH secrets even without a tunnel", async () => {
    const { requests } = fakeFetch(jsonReply(200, {}));
    await testProfile(form({ password: "pw", sshPassword: "s", passphrase: "p" }));
    expect(path(requests[0]!)).toBe("POST /api/test-connection");
    expect(body(requests[0]!)).toEqual({
      ...newProfile(),
      password: "pw",
      sshSecrets: { password: "s", passphrase: "p" },
    });
  });
});

describe("save", () => {
  const secrets = { password: "pw", sshOn: true, sshHost: "b", sshUser: "ops", sshPassword: "sp", passphrase: "" };

  it.each<[string, Partial<ConnectionForm>, string[]]>([
    [
      "stores the password, then the SSH secret",
      secrets,
      ["POST /api/connections/fixed-id/password", "POST /api/connections/fixed-id/ssh-secret"],
    ],
    ["nothing when secrets are not to be kept", { ...secrets, saveSecrets: false }, []],
    [
      "no SSH request without SSH secrets",
      { ...secrets, sshPassword: "" },
      ["POST /api/connections/fixed-id/password"],
    ],
    [
      "no password request for an empty password",
      { ...secrets, password: "" },
      ["POST /api/connections/fixed-id/ssh-secret"],
    ],
    ["nothing for SQLite", { ...secrets, kind: "sqlite", path: "/tmp/a.db" }, []],
  ])("%s", async (_case, changes, routes) => {
    const { requests } = fakeFetch(jsonReply(200, {}));
    const saved = await saveProfile(form(changes));
    expect(requests.map(path)).toEqual(routes);
    expect(saved).toEqual(buildProfile(form(changes)));
  });

  it("sends the user names with the secrets", async () => {
    const { requests } = fakeFetch(jsonReply(200, {}));
    await saveProfile(form({ ...secrets, user: "", passphrase: "frase" }));
    expect(requests.map(body)).toEqual([
      { username: "", password: "pw" },
      { username: "ops", password: "sp", passphrase: "frase" },
    ]);
  });

  it.each<[string, (request: RecordedRequest) => Response, string, number]>([
    ["the password refused with a text", () => jsonReply(500, { error: "llavero bloqueado" }), "llavero bloqueado", 1],
    ["the password refused without a text", () => jsonReply(500, {}), PASSWORD_SAVE_FAILED, 1],
    [
      "the SSH secret refused without a text",
      (request) => (request.url.endsWith("/ssh-secret") ? jsonReply(500, { error: "" }) : jsonReply(200, {})),
      SSH_SECRET_SAVE_FAILED,
      2,
    ],
  ])("fails when %s, and stops there", async (_case, answer, message, count) => {
    const { requests } = fakeFetch(answer);
    await expect(saveProfile(form(secrets))).rejects.toThrow(message);
    expect(requests).toHaveLength(count);
  });

  it("fails with the platform's text when the service is away", async () => {
    fakeFetch(new TypeError("Failed to fetch"));
    await expect(saveProfile(form(secrets))).rejects.toThrow("Failed to fetch");
  });
});

describe("the saved profile", () => {
  const other: ConnectionProfile = { id: "other", name: "Otra", kind: "sqlite", path: "/a.db", status: "disconnected" };

  it("a new one is appended and selected, and the dialog closes", () => {
    writable(connections).value = [other];
    openNewConnection();
    const created = buildProfile(form());
    profileReady(created, false);
    expect(connections.value).toEqual([other, created]);
    expect(selectedConnectionId.value).toBe("fixed-id");
    expect(newConnectionOpen.value).toBeNull();
  });

  it("an edited one replaces its old self in place, disconnected, and the selection stays", () => {
    writable(connections).value = [pgWithTunnel, other];
    selectConnection("other");
    openEditConnection(pgWithTunnel);
    const edited = buildProfile(form({ name: "Ventas 2" }, pgWithTunnel), pgWithTunnel);
    profileReady(edited, true);
    expect(connections.value).toEqual([edited, other]);
    expect(edited).toMatchObject({ id: "pg-1", name: "Ventas 2", status: "disconnected" });
    expect(selectedConnectionId.value).toBe("other");
    expect(editConnectionTarget.value).toBeNull();
  });
});
