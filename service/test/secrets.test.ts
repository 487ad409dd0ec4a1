import { readdirSync, readFileSync, statSync } from "node:fs";
import type { ClientRequest } from "node:http";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { engineFixtures } from "./fixtures";
import { readByService, TestService, type Reply, type SendOptions } from "./harness";
import { PrivateBus } from "./secretStoreBus";

const hasStore = process.env.TOLVANEX_TEST_KEYRING === "1";
const SECRET = "clave-muy-secreta-7731";
const networkFixtures = engineFixtures.filter((fx) => fx.password !== "" && fx.available);

describe.skipIf(!hasStore)("secrets in the system store", () => {
  let service: TestService;
  const id = `perfil-${process.pid}-${Date.now()}`;
  beforeAll(async () => {
    service = await TestService.start();
  });
  afterAll(() => service?.dispose());

  const status = async (...ids: string[]) => (await service.ok("POST", "/api/password-status", { ids })).passwords;

  it("stores a password and an SSH secret, reports them, and forgets them with the profile", async () => {
    expect(await status(id)).toEqual({ [id]: false });
    await service.ok("POST", `/api/connections/${id}/password`, { username: "ana", password: SECRET });
    await service.ok("POST", `/api/connections/${id}/ssh-secret`, {
      username: "tunel",
      password: `${SECRET}-ssh`,
      passphrase: "",
    });
    expect(await status(id, "otro")).toEqual({ [id]: true, otro: false });

    for (const [path, body] of [
      [`/api/connections/${id}/password`, { username: "ana", password: "" }],
      [`/api/connections/${id}/ssh-secret`, { username: "tunel", password: "", passphrase: "" }],
    ] as const) {
      const reply = await service.send("POST", path, { body });
      expect(reply.status, path).toBe(400);
    }

    await service.ok("DELETE", `/api/connections/${id}`);
    expect(await status(id)).toEqual({ [id]: false });
  });

  it("stores the password typed at connect only when asked; SQLite never stores one", async () => {
    const sqlite = engineFixtures.find((fx) => fx.name === "sqlite")!;
    await service.ok("POST", "/api/connect", {
      ...sqlite.profile(),
      id: `${id}-lite`,
      password: SECRET,
      savePassword: true,
    });
    expect(await status(`${id}-lite`)).toEqual({ [`${id}-lite`]: false });
    await service.ok("DELETE", `/api/connections/${id}-lite`);
    expect((await service.ok("GET", "/api/sessions")).connectionIds).not.toContain(`${id}-lite`);
  });

  it.each(networkFixtures.map((fx) => [fx.name, fx] as const))(
    "%s: an empty password at connect and test uses the stored one",
    async (_name, fx) => {
      const profile = { ...fx.profile(), id: `${id}-${fx.name}` };
      const connect = (password: string, savePassword: boolean) =>
        service.send("POST", "/api/connect", { body: { ...profile, password, savePassword } });
      expect((await connect("", false)).status).toBe(400);
      expect((await connect("contraseña-equivocada", true)).status).toBe(400);
      expect(await status(profile.id)).toEqual({ [profile.id]: false });

      expect((await connect(fx.password, true)).status).toBe(200);
      expect(await status(profile.id)).toEqual({ [profile.id]: true });
      expect((await connect("", false)).status).toBe(200);
      const tested = await service.ok("POST", "/api/test-connection", {
        ...profile,
        password: "",
        sshSecrets: { password: "", passphrase: "" },
      });
      expect(tested.version).toMatch(/\S/);

      await service.ok("DELETE", `/api/connections/${profile.id}`);
      expect((await service.ok("GET", "/api/sessions")).connectionIds).not.toContain(profile.id);
      expect((await connect("", false)).status).toBe(400);
    },
  );

  it("never writes a secret to a reply, the log or the data folder", async () => {
    await service.ok("POST", `/api/connections/${id}/password`, { username: "ana", password: SECRET });
    await service.ok("PUT", "/api/app-state", {
      connections: [{ id, name: "x", kind: "postgres", password: SECRET }],
      queries: [],
    });
    expect(JSON.stringify(await service.ok("GET", "/api/app-state"))).not.toContain(SECRET);
    expect(service.log).not.toContain(SECRET);
    for (const file of filesUnder(service.folders.root)) {
      expect(readFileSync(file, "utf8"), file).not.toContain(SECRET);
    }
    await service.ok("DELETE", `/api/connections/${id}`);
  });
});

const STORE_UNAVAILABLE = "No se pudo acceder al almacén de contraseñas del sistema.";

describe("without a secret store", () => {
  let service: TestService;
  beforeAll(async () => {
    service = await TestService.start({ env: { DBUS_SESSION_BUS_ADDRESS: "unix:path=/nonexistent/bus" } });
  });
  afterAll(() => service?.dispose());

  it("fails the calls that need one with a clear message and still opens SQLite files", async () => {
    const stored = await service.send("POST", "/api/connections/x/password", { body: { username: "", password: "p" } });
    expect(stored.status).toBe(503);
    expect(stored.json.error).toBe(STORE_UNAVAILABLE);
    const status = await service.send("POST", "/api/password-status", { body: { ids: ["x"] } });
    expect(status.json.error).toBe(STORE_UNAVAILABLE);
    const sqlite = engineFixtures.find((fx) => fx.name === "sqlite")!;
    await service.ok("POST", "/api/connect", { ...sqlite.profile(), id: "lite", password: "", savePassword: true });
  });

  // What each server says to a login without a password, in its own words or ours, after
  // what kept the stored one from it.
  const unread = "No se pudo leer la contraseña guardada: no se pudo acceder al almacén de contraseñas del sistema. ";
  const noPassword: Record<string, RegExp> = {
    postgres: new RegExp(`^${unread}El servidor pide una contraseña para el usuario \\S+: escríbela al conectar\\.$`),
    mysql: new RegExp(`^${unread}Access denied for user .*\\(using password: NO\\)`),
  };

  it.each(networkFixtures.map((fx) => [fx.name, fx] as const))(
    "%s: a connect the server accepts succeeds with a warning; an automatic one tries the server",
    async (_name, fx) => {
      const profile = { ...fx.profile(), id: `sin-almacen-${fx.name}` };
      const refused = noPassword[String(fx.profile().kind)];
      const saved = await service.ok("POST", "/api/connect", { ...profile, password: fx.password, savePassword: true });
      expect(saved.databases).toContain(fx.database);
      expect(saved.warning).toBe(
        "Conexión abierta, pero la contraseña no se guardó: no se pudo acceder al almacén de contraseñas del sistema.",
      );
      expect((await service.ok("GET", "/api/sessions")).connectionIds).toContain(profile.id);
      expect(
        (await service.ok("POST", "/api/connect", { ...profile, password: fx.password, savePassword: false })).warning,
      ).toBeUndefined();

      const automatic = await service.send("POST", "/api/connect", {
        body: { ...profile, password: "", savePassword: false },
      });
      expect(automatic.status).toBe(400);
      expect(automatic.json.error).toMatch(refused);
      const test = await service.send("POST", "/api/test-connection", {
        body: { ...profile, password: "", sshSecrets: { password: "", passphrase: "" } },
      });
      expect(test.json.error).toMatch(refused);
    },
  );
});

describe("with a secret store that is slow or hangs", () => {
  const store = serviceWithPrivateStore();

  /** Sends `slow` and, once the service has read it, `others` one after another; returns the order of their answers. */
  async function answerOrder(slow: SendOptions & { path: string }, others: [string, () => Promise<unknown>][]) {
    const order: string[] = [];
    let request: ClientRequest | undefined;
    const slowDone = store.service
      .send("POST", slow.path, { ...slow, onRequest: (sent) => (request = sent) })
      .then((reply) => {
        order.push("store");
        return reply;
      });
    await readByService(request!);
    for (const [name, run] of others) {
      await run();
      order.push(name);
    }
    return { order, slowReply: await slowDone };
  }

  const others = (): [string, () => Promise<unknown>][] => [
    ["poll", () => store.service.ok("GET", "/api/sessions")],
    [
      "app state",
      () => store.service.ok("PUT", "/api/app-state", { connections: [], queries: [{ id: `q-${Math.random()}` }] }),
    ],
    [
      "sqlite",
      () =>
        store.service.ok("POST", "/api/connect", {
          id: "lite",
          kind: "sqlite",
          path: "~/lite.db",
          password: "",
          savePassword: false,
        }),
    ],
  ];

  it("tells which of a thousand ids have a stored password", async () => {
    await store.service.ok("POST", "/api/connections/perfil-7/password", { username: "", password: SECRET });
    const ids = Array.from({ length: 1000 }, (_, i) => `perfil-${i}`);
    const { passwords } = await store.service.ok("POST", "/api/password-status", { ids });
    expect(Object.keys(passwords)).toHaveLength(1000);
    expect(Object.entries(passwords).filter(([, stored]) => stored)).toEqual([["perfil-7", true]]);
  });

  it("fails only the calls that need a store that hangs, and recovers when it answers again", async () => {
    store.bus.freezeSecretService(true);
    let status: Reply | null = null;
    try {
      const answers = await answerOrder({ path: "/api/password-status", body: { ids: ["perfil-7"] } }, others());
      expect(answers.order).toEqual(["poll", "app state", "sqlite", "store"]);
      status = answers.slowReply;
    } finally {
      store.bus.freezeSecretService(false);
    }
    expect(status!.status).toBe(503);
    expect(status!.json.error).toBe(STORE_UNAVAILABLE);
    expect((await store.service.ok("POST", "/api/password-status", { ids: ["perfil-7"] })).passwords).toEqual({
      "perfil-7": true,
    });
  });
});

describe("with a locked secret store", () => {
  // A password stored while the keyring was open, then the keyring shut.
  const store = serviceWithPrivateStore(async ({ bus, service }) => {
    await service.ok("POST", "/api/connections/guardado/password", { username: "", password: SECRET });
    await bus.stopSecretService();
    await bus.startSecretService("locked");
  });

  it("says the keyring is locked and how to go on, and still opens SQLite files", async () => {
    const locked = { error: "El llavero del sistema está bloqueado. Desbloquéalo e inténtalo de nuevo." };
    for (const [path, body] of [
      ["/api/password-status", { ids: ["guardado"] }],
      ["/api/connections/nuevo/password", { username: "", password: SECRET }],
      ["/api/connections/nuevo/ssh-secret", { username: "u", password: SECRET, passphrase: "" }],
    ] as const) {
      const reply = await store.service.send("POST", path, { body });
      expect([reply.status, reply.json], path).toEqual([503, locked]);
    }
    const sqlite = engineFixtures.find((fx) => fx.name === "sqlite")!;
    await store.service.ok("POST", "/api/connect", {
      ...sqlite.profile(),
      id: "lite",
      password: "",
      savePassword: true,
    });
  });

  it.each(networkFixtures.map((fx) => [fx.name, fx] as const))(
    "%s: a connect that needed the stored password says it could not be read, one that kept it says why not",
    async (_name, fx) => {
      const reply = await store.service.send("POST", "/api/connect", {
        body: { ...fx.profile(), id: "guardado", password: "", savePassword: false },
      });
      expect(reply.status).toBe(400);
      expect(reply.json.error).toMatch(
        /^No se pudo leer la contraseña guardada: el llavero del sistema está bloqueado\. Desbloquéalo e inténtalo de nuevo\. \S/,
      );
      const typed = await store.service.ok("POST", "/api/connect", {
        ...fx.profile(),
        id: "guardado",
        password: fx.password,
        savePassword: true,
      });
      expect(typed.warning).toBe(
        "Conexión abierta, pero la contraseña no se guardó: el llavero del sistema está bloqueado. Desbloquéalo e inténtalo de nuevo.",
      );
    },
  );
});

/** A service whose session bus is a private one with a Secret Service of its own, started before
 *  the block's tests (then `prepare` runs) and ended after them. */
function serviceWithPrivateStore(prepare?: (started: { bus: PrivateBus; service: TestService }) => Promise<void>) {
  const store = {} as { bus: PrivateBus; service: TestService };
  beforeAll(async () => {
    store.bus = await PrivateBus.start();
    await store.bus.startSecretService();
    store.service = await TestService.start({ env: { DBUS_SESSION_BUS_ADDRESS: store.bus.address } });
    await prepare?.(store);
  });
  afterAll(async () => {
    await store.service?.dispose();
    await store.bus?.stop();
  });
  return store;
}

function filesUnder(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? filesUnder(path) : [path];
  });
}
