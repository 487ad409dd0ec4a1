import type {
  ConnectReply,
  ConnectRequest,
  EmptyReply,
  PasswordRequest,
  PasswordStatusReply,
  PasswordStatusRequest,
  SessionsReply,
  SshSecretRequest,
  TestConnectionReply,
  TestConnectionRequest,
} from "../../../contract/wire";
import { createEngine } from "../engines";
import { closeEngine } from "../sessions";
import { HttpError } from "./errors";
import { connectSettings, lowerFirst, profileId, withStoreFailure } from "./profileSettings";
import type { Route } from "./router";
import { objectMember, stringMember } from "./validate";

export const sessionRoutes: Route[] = [
  {
    method: "POST",
    path: "/api/password-status",
    body: "json",
    handler: async ({ body, services }) => {
      const { ids } = { ids: profileIds(body.ids) } satisfies PasswordStatusRequest;
      const stored = await services.secrets.withPassword(ids);
      return { passwords: Object.fromEntries(ids.map((id) => [id, stored.has(id)])) } satisfies PasswordStatusReply;
    },
  },
  {
    method: "GET",
    path: "/api/sessions",
    body: "none",
    handler: async ({ services }) => ({ connectionIds: services.sessions.ids() }) satisfies SessionsReply,
  },
  {
    method: "POST",
    path: "/api/connect",
    body: "json",
    handler: async ({ body, services }) => {
      const { id, password, savePassword } = {
        id: profileId(body),
        password: stringMember(body, "password", false, "la contraseña"),
        savePassword: body.savePassword === true,
      } satisfies Partial<ConnectRequest>;
      const settings = await connectSettings(
        body,
        { password, sshSecrets: { password: "", passphrase: "" } },
        services.secrets,
      );
      const engine = await createEngine(settings, "session").catch((error: unknown) => {
        throw withStoreFailure(error, settings);
      });
      let databases: string[];
      try {
        databases = await engine.databases();
      } catch (error) {
        await closeEngine(engine);
        throw error;
      }
      services.sessions.put(id, engine);
      // Stored only once the server has accepted it, so a mistyped password is never kept. The
      // session is open either way: a store that cannot keep it costs only the next prompt.
      if (savePassword && password !== "" && settings.kind !== "sqlite") {
        try {
          await services.secrets.set(id, "password", password);
        } catch (error) {
          const reason = (error as Error).message;
          return {
            databases,
            warning: `Conexión abierta, pero la contraseña no se guardó: ${lowerFirst(reason)}`,
          } satisfies ConnectReply;
        }
      }
      return { databases } satisfies ConnectReply;
    },
  },
  {
    method: "POST",
    path: "/api/test-connection",
    body: "json",
    handler: async ({ body, services }) => {
      const sshSecrets = body.sshSecrets === undefined ? {} : objectMember(body, "sshSecrets", "los secretos SSH");
      const typed = {
        password: stringMember(body, "password", false, "la contraseña"),
        sshSecrets: {
          password: stringMember(sshSecrets, "password", false, "la contraseña SSH"),
          passphrase: stringMember(sshSecrets, "passphrase", false, "la frase de la llave"),
        },
      } satisfies Partial<TestConnectionRequest>;
      const settings = await connectSettings(body, typed, services.secrets);
      const engine = await createEngine(settings, "test").catch((error: unknown) => {
        throw withStoreFailure(error, settings);
      });
      try {
        return { version: await engine.version() } satisfies TestConnectionReply;
      } finally {
        await closeEngine(engine);
      }
    },
  },
  {
    method: "POST",
    path: "/api/connections/:id/password",
    body: "json",
    handler: async ({ params, body, services }) => {
      const { password } = {
        password: stringMember(body, "password", true, "la contraseña"),
      } satisfies Partial<PasswordRequest>;
      await services.secrets.set(params.id, "password", password);
      return {} satisfies EmptyReply;
    },
  },
  {
    method: "POST",
    path: "/api/connections/:id/ssh-secret",
    body: "json",
    handler: async ({ params, body, services }) => {
      const { password, passphrase } = {
        password: stringMember(body, "password", false, "la contraseña SSH"),
        passphrase: stringMember(body, "passphrase", false, "la frase de la llave"),
      } satisfies Partial<SshSecretRequest>;
      if (password === "" && passphrase === "") throw new HttpError(400, "No hay ningún secreto SSH que guardar.");
      // An empty field keeps what is stored, as the connection dialog promises.
      if (password !== "") await services.secrets.set(params.id, "ssh-password", password);
      if (passphrase !== "") await services.secrets.set(params.id, "ssh-passphrase", passphrase);
      return {} satisfies EmptyReply;
    },
  },
  {
    method: "DELETE",
    path: "/api/connections/:id",
    body: "none",
    handler: async ({ params, services }) => {
      services.sessions.end(params.id);
      await services.secrets.forget(params.id);
      return {} satisfies EmptyReply;
    },
  },
];

function profileIds(value: unknown): string[] {
  if (!Array.isArray(value) || !value.every((id) => typeof id === "string")) {
    throw new HttpError(400, "La lista de conexiones no es válida.");
  }
  return value;
}
