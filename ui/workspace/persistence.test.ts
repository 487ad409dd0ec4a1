import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { fakeFetch, jsonReply, settle, type RecordedRequest } from "../service/fakeFetch";
import type { ConnectionProfile, SavedQuery } from "./records";
import { defaultConnections } from "./records";
import { applyLiveSessions } from "./sessionPoll";
import { startWorkspace, stopWorkspace } from "./startup";
import { STORAGE_KEYS } from "./storage";
import { connectProfile } from "../connections/connect";
import { connections, passwordStatus, passwordStoreFailure } from "../connections/state";
import { history } from "../queries/state";
import { savedQueries } from "../savedQueries/state";
import { closeErrorToast, errorToast, resetWorkspace, stateLoaded } from "./state";
import { writable } from "./testState";

type Route = (request: RecordedRequest) => Response | Error | Promise<Response | Error>;

/** A fake service: one handler per "METHOD /path"; unknown requests get a 404. */
function fakeService(routes: Record<string, Route>) {
  return fakeFetch(async (request) => {
    const route = routes[`${request.method} ${new URL(request.url).pathname}`];
    const answer = route ? await route(request) : jsonReply(404, { error: "no route" });
    if (answer instanceof Error) throw answer;
    return answer;
  }).requests;
}

const noService = () => new TypeError("Failed to fetch");
const sent = (requests: RecordedRequest[], route: string) =>
  requests.filter((request) => `${request.method} ${new URL(request.url).pathname}` === route);
const bodies = (requests: RecordedRequest[], route: string) =>
  sent(requests, route).map((request) => JSON.parse(request.body!) as unknown);

const local = defaultConnections()[0];
const profile = (id: string, extra: Partial<ConnectionProfile> = {}): ConnectionProfile => ({
  id,
  name: id,
  kind: "mysql",
  host: "h",
  port: 3306,
  status: "disconnected",
  ...extra,
});
const query = (id: string, sql = "SELECT 1"): SavedQuery => ({ id, name: id, connectionId: "a", database: "d", sql });
const store = (key: string, value: unknown) => localStorage.setItem(key, JSON.stringify(value));
const stored = (key: string) => JSON.parse(localStorage.getItem(key)!) as unknown;

beforeEach(() => {
  localStorage.clear();
  stopWorkspace();
  resetWorkspace();
});
afterEach(() => {
  stopWorkspace();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

/** Starts a workspace against the fake service after storage was prepared. */
async function start(routes: Record<string, Route>) {
  resetWorkspace();
  const requests = fakeService({ "GET /api/sessions": () => jsonReply(200, { connectionIds: [] }), ...routes });
  startWorkspace();
  await settle();
  return requests;
}

describe("start-up merge", () => {
  test.each<[string, unknown, ConnectionProfile[], string[]]>([
    ["no stored entry: the service's profiles, no default added", undefined, [profile("a"), profile("b")], ["a", "b"]],
    ["only the default stored: the service's profiles replace it", [local], [profile("a")], ["a"]],
    ["only the default stored and an empty document: the default stays", [local], [], ["local"]],
    [
      "customised storage first, then new remote ids",
      [local, profile("s")],
      [profile("r"), local],
      ["local", "s", "r"],
    ],
    ["a single non-default stored profile counts as customised", [profile("s")], [profile("r")], ["s", "r"]],
    [
      "two stored profiles count as customised, even both with the default id",
      [local, local],
      [profile("r")],
      ["local", "local", "r"],
    ],
    ["an empty stored list and an empty document: no profiles", [], [], []],
    ["an empty stored list is not customised", [], [profile("r")], ["r"]],
    ["remote profiles come in disconnected", [], [profile("r", { status: "connected" })], ["r"]],
  ])("%s", async (_name, storedProfiles, remote, ids) => {
    if (storedProfiles !== undefined) store(STORAGE_KEYS.connections, storedProfiles);
    await start({ "GET /api/app-state": () => jsonReply(200, { connections: remote, queries: [] }) });
    expect(connections.value.map((p) => p.id)).toEqual(ids);
    expect(connections.value.every((p) => p.status === "disconnected")).toBe(true);
    expect(stateLoaded.value).toBe(true);
  });

  test("saved queries: stored first and winning on a shared id, then new remote ones", async () => {
    store(STORAGE_KEYS.queries, [query("A"), query("B", "stored")]);
    await start({
      "GET /api/app-state": () => jsonReply(200, { connections: [], queries: [query("B", "remote"), query("C")] }),
    });
    expect(savedQueries.value).toEqual([query("A"), query("B", "stored"), query("C")]);
  });

  test("the merge starts from storage as it is when the reply arrives", async () => {
    let reply!: (response: Response) => void;
    fakeService({ "GET /api/app-state": () => new Promise<Response>((resolve) => (reply = resolve)) });
    startWorkspace();
    await settle();
    store(STORAGE_KEYS.connections, [local, profile("late")]);
    reply(jsonReply(200, { connections: [profile("r")], queries: [] }));
    await settle();
    expect(connections.value.map((p) => p.id)).toEqual(["local", "late", "r"]);
  });

  test.each<[string, Route, string]>([
    ["a refusal with its text", () => jsonReply(500, { error: "Disco dañado" }), "Disco dañado"],
    ["a refusal without text", () => jsonReply(503, {}), "No se pudo recuperar la configuración."],
    ["no service", noService, "Failed to fetch"],
    ["a body that is not JSON", () => new Response("<html>"), "Unexpected token '<', \"<html>\" is not valid JSON"],
  ])("a failed load (%s) is reported, ends the load and writes the local lists", async (_name, route, shown) => {
    store(STORAGE_KEYS.connections, [profile("s", { status: "connected" })]);
    const requests = await start({ "GET /api/app-state": route, "PUT /api/app-state": () => jsonReply(200, {}) });
    expect(errorToast.value).toBe(shown);
    expect(stateLoaded.value).toBe(true);
    expect(bodies(requests, "PUT /api/app-state")).toEqual([{ connections: [profile("s")], queries: [] }]);
  });
});

describe("persistence", () => {
  test("nothing is written before the load ends; then once, and after every change", async () => {
    let reply!: (response: Response) => void;
    const requests = fakeService({
      "GET /api/app-state": () => new Promise<Response>((resolve) => (reply = resolve)),
      "PUT /api/app-state": () => jsonReply(200, {}),
      "GET /api/sessions": () => jsonReply(200, { connectionIds: [] }),
    });
    startWorkspace();
    writable(connections).value = [...connections.value, profile("early")];
    await settle();
    expect(sent(requests, "PUT /api/app-state")).toEqual([]);
    expect(localStorage.getItem(STORAGE_KEYS.connections)).toBeNull();

    reply(jsonReply(200, { connections: [profile("r")], queries: [query("q")] }));
    await settle();
    expect(bodies(requests, "PUT /api/app-state")).toEqual([{ connections: [profile("r")], queries: [query("q")] }]);

    // A status change counts, and what is written always says "disconnected".
    writable(connections).value = [profile("r", { status: "connected" })];
    writable(savedQueries).value = [];
    await settle();
    expect(bodies(requests, "PUT /api/app-state").slice(1)).toEqual([
      { connections: [profile("r")], queries: [query("q")] },
      { connections: [profile("r")], queries: [] },
    ]);
    expect(stored(STORAGE_KEYS.connections)).toEqual([profile("r")]);
    expect(stored(STORAGE_KEYS.queries)).toEqual([]);
    expect(connections.value[0].status).toBe("connected");
  });

  test("a refused write is reported with the service's text, a write without a service with its own, each time", async () => {
    let service: Route = () =>
      jsonReply(503, {
        error: "No se pudo guardar la configuración de Tolvanex_DB en el disco: no queda espacio en el disco.",
      });
    await start({
      "GET /api/app-state": () => jsonReply(200, { connections: [], queries: [] }),
      "PUT /api/app-state": (request) => service(request),
    });
    expect(errorToast.value).toBe(
      "No se pudo guardar la configuración de Tolvanex_DB en el disco: no queda espacio en el disco.",
    );
    service = () => jsonReply(500, {});
    writable(savedQueries).value = [query("y")];
    await settle();
    expect(errorToast.value).toBe("No se pudo respaldar la configuración de Tolvanex_DB.");
    service = () => jsonReply(200, {});
    closeErrorToast();
    writable(savedQueries).value = [query("z")];
    await settle();
    expect(errorToast.value).toBe("");
    service = noService;
    writable(savedQueries).value = [query("x")];
    await settle();
    expect(errorToast.value).toBe("No se pudo respaldar la configuración de Tolvanex_DB.");
    expect(stored(STORAGE_KEYS.queries)).toEqual([query("x")]);
  });

  test("the history is written at start, capped at 200, and after every change, before the load ends", async () => {
    const entries = Array.from({ length: 201 }, (_, index) => ({ id: `h${index}` }));
    store(STORAGE_KEYS.history, entries);
    await start({ "GET /api/app-state": () => new Promise<Response>(() => undefined) });
    expect(stored(STORAGE_KEYS.history)).toHaveLength(200);
    writable(history).value = [];
    expect(stored(STORAGE_KEYS.history)).toEqual([]);
    expect(stateLoaded.value).toBe(false);
  });
});

describe("password status", () => {
  test("asks for the non-SQLite profiles in list order, at start and after every change", async () => {
    store(STORAGE_KEYS.connections, [profile("m"), local, profile("p", { kind: "postgres" })]);
    const requests = await start({
      "GET /api/app-state": () => new Promise<Response>(() => undefined),
      "POST /api/password-status": () => jsonReply(200, { passwords: { m: true } }),
    });
    expect(bodies(requests, "POST /api/password-status")).toEqual([{ ids: ["m", "p"] }]);
    expect(passwordStatus.value).toEqual({ m: true });

    writable(connections).value = connections.value.map((p) => (p.id === "p" ? { ...p, status: "connected" } : p));
    await settle();
    expect(sent(requests, "POST /api/password-status")).toHaveLength(2);
  });

  test("is asked again when connecting a connected profile stores its password, though the list is unchanged", async () => {
    store(STORAGE_KEYS.connections, [profile("m")]);
    let stored = false;
    const requests = await start({
      "GET /api/app-state": () => new Promise<Response>(() => undefined),
      "POST /api/connect": () => {
        stored = true;
        return jsonReply(200, { databases: ["crm"] });
      },
      "POST /api/password-status": () => jsonReply(200, { passwords: { m: stored } }),
    });
    writable(connections).value = [profile("m", { status: "connected" })];
    await settle();
    const list = connections.value;
    expect(passwordStatus.value).toEqual({ m: false });

    await connectProfile(list[0], "", true);
    await settle();
    expect(sent(requests, "POST /api/password-status")).toHaveLength(2);
    await connectProfile(list[0], "secreta", false);
    await settle();
    expect(sent(requests, "POST /api/password-status")).toHaveLength(2);

    await connectProfile(list[0], "secreta", true);
    await settle();
    expect(connections.value).toBe(list);
    expect(sent(requests, "POST /api/password-status")).toHaveLength(3);
    expect(passwordStatus.value).toEqual({ m: true });
  });

  test("an answer arriving after a newer one's is dropped", async () => {
    store(STORAGE_KEYS.connections, [profile("m")]);
    const answers: Array<(response: Response) => void> = [];
    await start({
      "GET /api/app-state": () => new Promise<Response>(() => undefined),
      "POST /api/password-status": () => new Promise<Response>((resolve) => answers.push(resolve)),
    });
    writable(connections).value = [profile("m", { status: "connected" })];
    await settle();
    answers[1](jsonReply(200, { passwords: { m: true } }));
    answers[0](jsonReply(200, { passwords: { m: false } }));
    await settle();
    expect(passwordStatus.value).toEqual({ m: true });
  });

  test.each<[string, Route, string]>([
    ["a refusal", () => jsonReply(500, {}), ""],
    [
      "a refusal of the secret store",
      () => jsonReply(503, { error: "No se pudo acceder al almacén de contraseñas del sistema." }),
      "No se pudo acceder al almacén de contraseñas del sistema.",
    ],
    ["no service", noService, ""],
    ["a reply without passwords", () => jsonReply(200, {}), ""],
  ])("%s leaves no stored passwords, and says why when the service does", async (_name, route, failure) => {
    store(STORAGE_KEYS.connections, [profile("m")]);
    writable(passwordStatus).value = { m: true };
    await start({
      "GET /api/app-state": () => new Promise<Response>(() => undefined),
      "POST /api/password-status": route,
    });
    expect([passwordStatus.value, passwordStoreFailure.value]).toEqual([{}, failure]);
  });

  test("an answer after a refusal of the secret store clears its reason", async () => {
    store(STORAGE_KEYS.connections, [profile("m")]);
    let route: Route = () => jsonReply(503, { error: "Llavero bloqueado" });
    await start({
      "GET /api/app-state": () => new Promise<Response>(() => undefined),
      "POST /api/password-status": (request) => route(request),
    });
    expect(passwordStoreFailure.value).toBe("Llavero bloqueado");
    route = () => jsonReply(200, { passwords: { m: true } });
    writable(connections).value = [profile("m", { status: "connected" })];
    await settle();
    expect([passwordStatus.value, passwordStoreFailure.value]).toEqual([{ m: true }, ""]);
  });

  test("with only SQLite profiles nothing is asked", async () => {
    const requests = await start({ "GET /api/app-state": () => new Promise<Response>(() => undefined) });
    expect(sent(requests, "POST /api/password-status")).toEqual([]);
    expect(passwordStatus.value).toEqual({});
  });
});

describe("session poll", () => {
  const pending = () => new Promise<Response>(() => undefined);

  test("polls at once and every 4000 ms; a dropped session disconnects its profile", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval"] });
    let live: string[] | undefined = ["a", "b"];
    const requests = fakeService({
      "GET /api/app-state": pending,
      "GET /api/sessions": () => jsonReply(200, live ? { connectionIds: live } : {}),
      "POST /api/password-status": pending,
    });
    startWorkspace();
    writable(connections).value = [
      profile("a", { status: "connected" }),
      profile("b", { status: "connected" }),
      profile("c"),
    ];
    await vi.advanceTimersByTimeAsync(0);
    const polls = () => sent(requests, "GET /api/sessions");
    expect(polls()).toHaveLength(1);
    expect(polls()[0].init.cache).toBe("no-store");

    live = ["b", "c"];
    await vi.advanceTimersByTimeAsync(3999);
    expect(polls()).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(polls()).toHaveLength(2);
    // Never marked connected by the poll: "c" stays disconnected.
    expect(connections.value.map((p) => p.status)).toEqual(["disconnected", "connected", "disconnected"]);

    live = undefined; // a missing list counts as empty
    await vi.advanceTimersByTimeAsync(4000);
    expect(connections.value.map((p) => p.status)).toEqual(["disconnected", "disconnected", "disconnected"]);
  });

  test.each<[string, Route]>([
    ["a refusal", () => jsonReply(500, { connectionIds: [] })],
    ["no service", noService],
    ["a body that is not JSON", () => new Response("nope")],
  ])("%s changes nothing", async (_name, route) => {
    fakeService({ "GET /api/app-state": pending, "GET /api/sessions": route, "POST /api/password-status": pending });
    writable(connections).value = [profile("a", { status: "connected" })];
    const before = connections.value;
    startWorkspace();
    await settle();
    expect(connections.value).toBe(before);
    expect(errorToast.value).toBe("");
  });

  test("after the workspace stops, the timer ends and a late reply is ignored", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval"] });
    let reply!: (response: Response) => void;
    const requests = fakeService({
      "GET /api/app-state": pending,
      "GET /api/sessions": () => new Promise<Response>((resolve) => (reply = resolve)),
      "POST /api/password-status": pending,
    });
    writable(connections).value = [profile("a", { status: "connected" })];
    const stop = startWorkspace();
    await vi.advanceTimersByTimeAsync(0);
    stop();
    reply(jsonReply(200, { connectionIds: [] }));
    await vi.advanceTimersByTimeAsync(12_000);
    expect(sent(requests, "GET /api/sessions")).toHaveLength(1);
    expect(connections.value[0].status).toBe("connected");
  });

  test("a poll that changes nothing leaves the list as it was, so nothing is written", () => {
    writable(connections).value = [profile("a", { status: "connected" }), profile("b")];
    const before = connections.value;
    applyLiveSessions(["a"], before);
    expect(connections.value).toBe(before);
  });

  test("a connect that ends while a poll is under way is not undone by the poll's older answer", async () => {
    let answerPoll!: (response: Response) => void;
    fakeService({
      "GET /api/app-state": pending,
      "GET /api/sessions": () => new Promise<Response>((resolve) => (answerPoll = resolve)),
      "POST /api/password-status": pending,
      "POST /api/connect": () => jsonReply(200, { databases: ["ventas"] }),
    });
    writable(connections).value = [profile("a"), profile("b", { status: "connected" })];
    startWorkspace();
    await settle();
    await connectProfile(connections.value[0], "", false);
    answerPoll(jsonReply(200, { connectionIds: [] }));
    await settle();
    // "b" was connected when the service was asked and is gone from its answer.
    expect(connections.value.map((p) => p.status)).toEqual(["connected", "disconnected"]);
  });
});
