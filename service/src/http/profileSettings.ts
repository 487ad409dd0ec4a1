import type { TestConnectionRequest } from "../../../contract/wire";
import type { ConnectSettings } from "../engines/engine";
import type { SecretKind, Secrets } from "../secrets";
import { DomainError } from "../errors";
import { HttpError } from "./errors";
import { stringMember } from "./validate";

type Body = Record<string, unknown>;

/** Secrets typed in the request; an empty one means "use the stored one". */
export type TypedSecrets = Pick<TestConnectionRequest, "password" | "sshSecrets">;

export function profileId(body: Body): string {
  return stringMember(body, "id", true, "el identificador de la conexión");
}

/** Builds the engine settings from a profile sent by the UI, filling every empty secret
 *  from the secret store under the profile's id when it can be read. SQLite needs no secret
 *  and never asks. */
export async function connectSettings(body: Body, typed: TypedSecrets, secrets: Secrets): Promise<StoredSettings> {
  const kind = body.kind;
  if (kind !== "mysql" && kind !== "postgres" && kind !== "sqlite") {
    throw new HttpError(400, "El tipo de conexión no es válido.");
  }
  if (kind === "sqlite") {
    return { kind, path: stringMember(body, "path", true, "la ruta del archivo SQLite"), password: "" };
  }
  const id = stringMember(body, "id", false, "el identificador de la conexión");
  // An unreadable store counts as holding nothing: the server is tried all the same and says
  // itself what it misses (a profile may need no password). Why it could not be read is kept
  // for the failure.
  let storeFailure: string | undefined;
  const orStored = async (typedValue: string, secret: SecretKind) => {
    if (typedValue !== "" || id === "") return typedValue;
    const stored = await secrets.get(id, secret).catch((error: Error) => {
      storeFailure = error.message;
      return null;
    });
    return stored ?? "";
  };

  const settings: StoredSettings = {
    kind,
    host: stringMember(body, "host", false, "el servidor"),
    port: portMember(body.port, "El puerto"),
    username: stringMember(body, "username", false, "el usuario"),
    database: stringMember(body, "database", false, "la base de datos") || undefined,
    password: await orStored(typed.password, "password"),
  };
  const ssh = body.ssh;
  if (typeof ssh === "object" && ssh !== null && !Array.isArray(ssh) && (ssh as Body).enabled !== false) {
    const tunnel = ssh as Body;
    settings.ssh = {
      host: stringMember(tunnel, "host", true, "el host SSH"),
      port: portMember(tunnel.port, "El puerto SSH") ?? 22,
      username: stringMember(tunnel, "username", true, "el usuario SSH"),
      privateKeyPath: stringMember(tunnel, "privateKeyPath", false, "la llave privada") || undefined,
      password: await orStored(typed.sshSecrets.password, "ssh-password"),
      passphrase: await orStored(typed.sshSecrets.passphrase, "ssh-passphrase"),
    };
  }
  if (storeFailure !== undefined) settings.storeFailure = storeFailure;
  return settings;
}

/** A sentence of the store's, to follow a colon. */
export function lowerFirst(text: string): string {
  return text.charAt(0).toLowerCase() + text.slice(1);
}

/** Engine settings, and why a stored secret they should hold could not be read. */
export type StoredSettings = ConnectSettings & { storeFailure?: string };

/** A failed connection whose stored secrets could not be read says so first: the server's
 *  words alone would blame a missing password on the profile. */
export function withStoreFailure(error: unknown, settings: StoredSettings): unknown {
  if (settings.storeFailure === undefined || !(error instanceof Error)) return error;
  const message = `No se pudo leer la contraseña guardada: ${lowerFirst(settings.storeFailure)} ${error.message}`;
  return error instanceof DomainError ? new DomainError(error.kind, message) : new Error(message);
}

function portMember(value: unknown, what: string): number | null {
  if (value === undefined || value === null) return null;
  if (typeof value !== "number" || !Number.isInteger(value) || value < 1 || value > 65535) {
    throw new HttpError(400, `${what} debe ser un número entre 1 y 65535.`);
  }
  return value;
}
