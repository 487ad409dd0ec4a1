import { readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { engineFixtures } from "./fixtures";
import { TestService } from "./harness";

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
    await service.ok("POST", `/api/connections/${id}/ssh-secret`, { username: "tunel", password: `${SECRET}-ssh`, passphrase: "" });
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
    await service.ok("POST", "/api/connect", { ...sqlite.profile(), id: `${id}-lite`, password: SECRET, savePassword: true });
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
      const tested = await service.ok("POST", "/api/test-connection", { ...profile, password: "", sshSecrets: { password: "", passphrase: "" } });
      expect(tested.version).toMatch(/\S/);

      await service.ok("DELETE", `/api/connections/${profile.id}`);
      expect((await service.ok("GET", "/api/sessions")).connectionIds).not.toContain(profile.id);
      expect((await connect("", false)).status).toBe(400);
    },
  );

  it("never writes a secret to a reply, the log or the data folder", async () => {
    await service.ok("POST", `/api/connections/${id}/password`, { username: "ana", password: SECRET });
    await service.ok("PUT", "/api/app-state", { connections: [{ id, name: "x", kind: "postgres", password: SECRET }], queries: [] });
    expect(JSON.stringify(await service.ok("GET", "/api/app-state"))).not.toContain(SECRET);
    expect(service.log).not.toContain(SECRET);
    for (const file of filesUnder(service.folders.root)) {
      expect(readFileSync(file, "utf8"), file).not.toContain(SECRET);
    }
    await service.ok("DELETE", `/api/connections/${id}`);
  });
});

describe("without a secret store", () => {
  it("fails the calls that need one with a clear message and still opens SQLite files", async () => {
    const service = await TestService.start({ env: { DBUS_SESSION_BUS_ADDRESS: "unix:path=/nonexistent/bus" } });
    try {
      const stored = await service.send("POST", "/api/connections/x/password", { body: { username: "", password: "p" } });
      expect(stored.status).toBe(503);
      expect(stored.json.error).toBe("No se pudo acceder al almacén de contraseñas del sistema.");
      const status = await service.send("POST", "/api/password-status", { body: { ids: ["x"] } });
      expect(status.json.error).toBe("No se pudo acceder al almacén de contraseñas del sistema.");
      const sqlite = engineFixtures.find((fx) => fx.name === "sqlite")!;
      await service.ok("POST", "/api/connect", { ...sqlite.profile(), id: "lite", password: "", savePassword: true });
    } finally {
      await service.dispose();
    }
  });
});

function filesUnder(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? filesUnder(path) : [path];
  });
}
