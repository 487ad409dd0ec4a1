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
      const ids = body.ids;
      if (!Array.isArray(ids) || !ids.every((id) => typeof id === "string")) {
        throw new HttpError(400, "La lista de conexiones no es válida.");
      }
      const stored = await services.secrets.withPassword(ids);
      return { passwords: Object.fromEntries(ids.map((id: string) => [id, stored.has(id)])) };
    },
  },
  {
    method: "GET",
    path: "/api/sessions",
    body: "none",
    handler: async ({ services }) => ({ connectionIds: services.sessions.ids() }),
  },
  {
    method: "POST",
    path: "/api/connect",
    body: "json",
    handler: async ({ body, services }) => {
      const id = profileId(body);
      const password = stringMember(body, "password", false, "la contraseña");
      const settings = await connectSettings(body, { password, sshPassword: "", sshPassphrase: "" }, services.secrets);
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
      if (body.savePassword === true && password !== "" && settings.kind !== "sqlite") {
        try {
          await services.secrets.set(id, "password", password);
        } catch (error) {
          const reason = (error as Error).message;
          return { databases, warning: `Conexión abierta, pero la contraseña no se guardó: ${lowerFirst(reason)}` };
        }
      }
      return { databases };
    },
  },
  {
    method: "POST",
    path: "/api/test-connection",
    body: "json",
    handler: async ({ body, services }) => {
      const sshSecrets = body.sshSecrets === undefined ? {} : objectMember(body, "sshSecrets", "los secretos SSH");
      const settings = await connectSettings(
        body,
        {
          password: stringMember(body, "password", false, "la contraseña"),
          sshPassword: stringMember(sshSecrets, "password", false, "la contraseña SSH"),
          sshPassphrase: stringMember(sshSecrets, "passphrase", false, "la frase de la llave"),
        },
        services.secrets,
      );
      const engine = await createEngine(settings, "test").catch((error: unknown) => {
        throw withStoreFailure(error, settings);
      });
      try {
        return { version: await engine.version() };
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
      const password = stringMember(body, "password", true, "la contraseña");
      await services.secrets.set(params.id, "password", password);
      return {};
    },
  },
  {
    method: "POST",
    path: "/api/connections/:id/ssh-secret",
    body: "json",
    handler: async ({ params, body, services }) => {
      const password = stringMember(body, "password", false, "la contraseña SSH");
      const passphrase = stringMember(body, "passphrase", false, "la frase de la llave");
      if (password === "" && passphrase === "") throw new HttpError(400, "No hay ningún secreto SSH que guardar.");
      // An empty field keeps what is stored, as the connection dialog promises.
      if (password !== "") await services.secrets.set(params.id, "ssh-password", password);
      if (passphrase !== "") await services.secrets.set(params.id, "ssh-passphrase", passphrase);
      return {};
    },
  },
  {
    method: "DELETE",
    path: "/api/connections/:id",
    body: "none",
    handler: async ({ params, services }) => {
      services.sessions.end(params.id);
      await services.secrets.forget(params.id);
      return {};
    },
  },
];
