// Connecting a profile: the request to the service, the row's click rule and the
// automatic connect that falls back to the connect dialog.

import { batch } from "@preact/signals";
import type { ConnectReply } from "../../contract/wire";
import * as api from "../service/api";
import { failureMessage, TransportError } from "../service/errors";
import { platformTexts } from "../workspace/platform";
import type { ConnectionProfile } from "../workspace/records";
import { selectConnection, showError, showWarning } from "../workspace/state";
import {
  closeConnectDialog,
  connections,
  expandConnection,
  markConnected,
  notePasswordStored,
  openConnectDialog,
  setDatabases,
  toggleExpandedConnection,
} from "./state";

export const CONNECT_FAILED = "No se pudo conectar.";
export const AUTO_CONNECT_FAILED = "No se pudo conectar automáticamente.";

/**
 * Opens a session for the profile; an empty password asks the service for the stored one.
 * Fails with the text to show. A failure leaves status, databases and expansion as they were.
 */
export async function connectProfile(
  profile: ConnectionProfile,
  password: string,
  savePassword: boolean,
): Promise<void> {
  let reply: ConnectReply;
  try {
    reply = await api.connect(profile, password, savePassword);
  } catch (error) {
    throw new Error(
      error instanceof TransportError ? platformTexts.serviceNotFound : failureMessage(error, CONNECT_FAILED),
    );
  }
  // Deleted while it connected: the service opened this session, and kept any password given,
  // after it had forgotten the profile. It is told again.
  if (!connections.value.some((each) => each.id === profile.id)) api.deleteConnection(profile.id);
  // Applied by id to the lists as they are now: a profile deleted meanwhile stays deleted.
  batch(() => {
    markConnected(profile.id);
    setDatabases(profile.id, reply.databases);
    expandConnection(profile.id);
    closeConnectDialog();
    if (savePassword && password !== "") notePasswordStored();
    if (reply.warning) showWarning(reply.warning);
  });
}

/** The automatic connects under way, by profile id. */
const autoConnects = new Map<string, Promise<void>>();

/**
 * Connects with the stored password; on failure reports it and asks for a password. Never
 * throws. A second click (a double-click on the row) while it runs joins it instead of opening
 * another session.
 */
export function autoConnect(profile: ConnectionProfile): Promise<void> {
  if (profile.status === "connected") {
    expandConnection(profile.id);
    return Promise.resolve();
  }
  const running = autoConnects.get(profile.id);
  if (running) return running;
  const attempt = connectOrAsk(profile).finally(() => autoConnects.delete(profile.id));
  autoConnects.set(profile.id, attempt);
  return attempt;
}

async function connectOrAsk(profile: ConnectionProfile): Promise<void> {
  try {
    await connectProfile(profile, "", false);
  } catch (error) {
    showError(failureMessage(error, AUTO_CONNECT_FAILED));
    openConnectDialog(profile);
  }
}

/** Selects the profile and shows or hides its databases. */
export function toggleConnection(profile: ConnectionProfile): void {
  batch(() => {
    selectConnection(profile.id);
    toggleExpandedConnection(profile.id);
  });
}

/** A connected row folds and unfolds; any other row connects, without changing the selection. */
export function clickConnection(profile: ConnectionProfile): void {
  if (profile.status === "connected") toggleConnection(profile);
  else void autoConnect(profile);
}
