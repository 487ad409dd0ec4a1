// The connection dialog's fields, the profile built from them, and its test and save.
// Secrets typed here go only to the service; the profile never holds one.

import { batch } from "@preact/signals";
import * as api from "../service/api";
import { failureMessage, TransportError } from "../service/errors";
import type { ConnectionKind, ConnectionProfile, SshTunnelSettings } from "../workspace/records";
import { selectConnection } from "../workspace/state";
import { addProfile, closeEditConnection, closeNewConnection, replaceProfile } from "./state";

export interface ConnectionForm {
  /** Fixed for the dialog's life: secrets are stored under it before the profile exists. */
  id: string;
  kind: ConnectionKind;
  name: string;
  host: string;
  portText: string;
  user: string;
  database: string;
  path: string;
  password: string;
  saveSecrets: boolean;
  sshOn: boolean;
  sshHost: string;
  sshPortText: string;
  sshUser: string;
  sshKeyPath: string;
  sshPassword: string;
  passphrase: string;
}

export const TEST_UNAVAILABLE =
  "El servicio local no está disponible. Cierra y vuelve a abrir Tolvanex_DB e inténtalo nuevamente.";
export const TEST_FAILED = "No se pudo probar la conexión.";
export const PASSWORD_SAVE_FAILED = "No se pudo guardar la contraseña en el llavero.";
export const SSH_SECRET_SAVE_FAILED = "No se pudo guardar el secreto del túnel SSH.";
export const SAVE_FAILED = "No se pudo guardar la conexión.";

const DEFAULT_PORT: Record<ConnectionKind, string> = { mysql: "3306", postgres: "5432", sqlite: "5432" };

/** The fields for editing `initial`, or for a new profile. The port default follows the
 *  engine at opening only: switching engines later leaves the typed port alone. */
export function initialForm(initial?: ConnectionProfile): ConnectionForm {
  const kind = initial?.kind ?? "mysql";
  const ssh = initial?.ssh;
  return {
    id: initial?.id ?? crypto.randomUUID(),
    kind,
    name: initial?.name ?? "",
    host: initial?.host ?? "localhost",
    portText: initial?.port != null ? String(initial.port) : DEFAULT_PORT[kind],
    user: initial?.username ?? "",
    database: initial?.database ?? "",
    path: initial?.path ?? "",
    password: "",
    saveSecrets: true,
    sshOn: ssh?.enabled ?? false,
    sshHost: ssh?.host ?? "",
    sshPortText: ssh?.port != null ? String(ssh.port) : "22",
    sshUser: ssh?.username ?? "",
    sshKeyPath: ssh?.privateKeyPath ?? "",
    sshPassword: "",
    passphrase: "",
  };
}

/** A typed port: an empty text is 0, a text of digits its number; anything else ("0x10",
 *  "1e3", " 80", "-1") is not a port, kept as null. */
function readPort(text: string): number | null {
  if (text === "") return 0;
  return /^\d+$/.test(text) ? Number(text) : null;
}

/** The profile as the fields describe it; only `source` is carried over from `initial`. */
export function buildProfile(form: ConnectionForm, initial?: ConnectionProfile): ConnectionProfile {
  const network = form.kind !== "sqlite";
  const profile: ConnectionProfile = {
    id: form.id,
    name: form.name === "" ? `Nueva conexión ${form.kind}` : form.name,
    kind: form.kind,
    status: "disconnected",
  };
  if (network) {
    profile.host = form.host;
    profile.port = readPort(form.portText);
    if (form.user !== "") profile.username = form.user;
  }
  if (form.database !== "") profile.database = form.database;
  if (!network) profile.path = form.path;
  if (network && form.sshOn) profile.ssh = buildTunnel(form);
  profile.source = initial?.source ?? "manual";
  return profile;
}

function buildTunnel(form: ConnectionForm): SshTunnelSettings {
  const tunnel: SshTunnelSettings = {
    enabled: true,
    host: form.sshHost,
    port: form.sshPortText === "" ? 22 : readPort(form.sshPortText),
    username: form.sshUser,
  };
  if (form.sshKeyPath !== "") tunnel.privateKeyPath = form.sshKeyPath;
  return tunnel;
}

export interface TestResult {
  success: boolean;
  message: string;
}

/** Tries the settings with the typed secrets; stores nothing. */
export async function testProfile(form: ConnectionForm, initial?: ConnectionProfile): Promise<TestResult> {
  try {
    const version = await api.testConnection(buildProfile(form, initial), form.password, {
      password: form.sshPassword,
      passphrase: form.passphrase,
    });
    const suffix = version ? ` · Versión del servidor: ${version}` : "";
    return { success: true, message: `Conexión exitosa${suffix}` };
  } catch (error) {
    return {
      success: false,
      message: error instanceof TransportError ? TEST_UNAVAILABLE : failureMessage(error, TEST_FAILED),
    };
  }
}

async function step(request: Promise<void>, fallback: string): Promise<void> {
  try {
    await request;
  } catch (error) {
    throw new Error(failureMessage(error, fallback));
  }
}

/**
 * Hands the typed secrets to the service (when asked to keep them), one request after the
 * other, then returns the profile to keep. Fails with the text to show; a password stored
 * before a failing SSH secret stays stored.
 */
export async function saveProfile(form: ConnectionForm, initial?: ConnectionProfile): Promise<ConnectionProfile> {
  const network = form.kind !== "sqlite";
  if (network && form.saveSecrets && form.password !== "") {
    await step(api.storePassword(form.id, form.user, form.password), PASSWORD_SAVE_FAILED);
  }
  if (network && form.saveSecrets && form.sshOn && (form.sshPassword !== "" || form.passphrase !== "")) {
    const secrets = { password: form.sshPassword, passphrase: form.passphrase };
    await step(api.storeSshSecret(form.id, form.sshUser, secrets), SSH_SECRET_SAVE_FAILED);
  }
  return buildProfile(form, initial);
}

/** Appends a new profile and selects it, or replaces the edited one in place; closes the dialog. */
export function profileReady(profile: ConnectionProfile, editing: boolean): void {
  batch(() => {
    if (editing) {
      replaceProfile(profile);
      closeEditConnection();
    } else {
      addProfile(profile);
      selectConnection(profile.id);
      closeNewConnection();
    }
  });
}
