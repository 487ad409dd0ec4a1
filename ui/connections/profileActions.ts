// What a connection row offers besides connecting: its key button, its context menu,
// duplication and deletion.

import { batch } from "@preact/signals";
import * as api from "../service/api";
import { CONNECTION_MENU_SIZE, menuPosition } from "../workspace/frame/menuPosition";
import type { ConnectionProfile } from "../workspace/records";
import { selectConnection, selectedConnectionId } from "../workspace/state";
import { addProfile, closeDeleteConnection, removeProfile, showConnectionMenu } from "./state";

export interface KeyButtonState {
  class: "key-neutral" | "key-saved" | "key-missing";
  title: string;
}

/** SQLite needs no password; the others show whether the service holds one, or, when its
 *  secret store could not say, why (a locked or missing keyring is not a missing password). */
export function keyButtonState(
  profile: ConnectionProfile,
  passwords: Record<string, boolean>,
  storeFailure = "",
): KeyButtonState {
  if (profile.kind === "sqlite") return { class: "key-neutral", title: "SQLite no requiere contraseña" };
  if (storeFailure !== "") return { class: "key-neutral", title: storeFailure };
  if (passwords[profile.id] === true) return { class: "key-saved", title: "Contraseña guardada en el llavero" };
  return { class: "key-missing", title: "No hay contraseña guardada" };
}

/** Selects the profile and opens its menu at the pointer, kept inside the window. */
export function openConnectionMenu(profile: ConnectionProfile, pointerX: number, pointerY: number): void {
  const { x, y } = menuPosition(pointerX, pointerY, CONNECTION_MENU_SIZE);
  batch(() => {
    selectConnection(profile.id);
    showConnectionMenu({ x, y, profile });
  });
}

/** A disconnected copy under a new id, so it starts without any stored secret; appended and selected. */
export function duplicateConnection(profile: ConnectionProfile): ConnectionProfile {
  const copy: ConnectionProfile = {
    ...profile,
    id: crypto.randomUUID(),
    name: `${profile.name} copia`,
    ssh: profile.ssh && { ...profile.ssh },
    status: "disconnected",
  };
  if (!copy.ssh) delete copy.ssh;
  batch(() => {
    addProfile(copy);
    selectConnection(copy.id);
  });
  return copy;
}

/**
 * Forgets the profile: the service is told without waiting, and the profile leaves the list
 * whatever it answers. Its expansion, databases and open tabs are left as they are.
 */
export function deleteConnection(profile: ConnectionProfile): void {
  api.deleteConnection(profile.id);
  batch(() => {
    removeProfile(profile.id);
    if (selectedConnectionId.value === profile.id) selectConnection(null);
    closeDeleteConnection();
  });
}
