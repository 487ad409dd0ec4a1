// The connection list's state: the profiles, which of them hold a stored password,
// the tree's open profiles and their databases, the dialogs' targets and the row menu.
// Lists and maps are replaced, never mutated in place, so that every change is seen
// (persistence relies on it).

import { batch } from "@preact/signals";
import type { ConnectionProfile, ConnectionStatus } from "../workspace/records";
import { dialogTarget, readOnly, stateItem } from "../workspace/stateItem";
import { readStoredConnections } from "../workspace/storage";

export interface ConnectionMenu {
  x: number;
  y: number;
  profile: ConnectionProfile;
}

const state = {
  connections: stateItem<ConnectionProfile[]>(readStoredConnections),
  passwordStatus: stateItem<Record<string, boolean>>(() => ({})),
  /** Why the service could not tell which passwords it holds (its secret store failed); empty
   *  when it could, or when it was not reached at all. */
  passwordStoreFailure: stateItem(() => ""),
  /** Counts the connects that stored a password, so that the password status is asked again
   *  even when the profile list did not change (a connected profile connected again). */
  passwordsStored: stateItem<number>(() => 0),
  expandedConnectionIds: stateItem<string[]>(() => []),
  databasesByConnection: stateItem<Record<string, string[]>>(() => ({})),
};

export const connections = readOnly(state.connections);
export const passwordStatus = readOnly(state.passwordStatus);
export const passwordStoreFailure = readOnly(state.passwordStoreFailure);
export const passwordsStored = readOnly(state.passwordsStored);
export const expandedConnectionIds = readOnly(state.expandedConnectionIds);
export const databasesByConnection = readOnly(state.databasesByConnection);

/** The row menu; `showConnectionMenu` takes it already placed inside the window. */
export const {
  target: connectionMenu,
  open: showConnectionMenu,
  close: closeConnectionMenu,
} = dialogTarget<ConnectionMenu>();

// The dialogs.

const newConnection = dialogTarget<true>();
export const { target: newConnectionOpen, close: closeNewConnection } = newConnection;
export const openNewConnection = (): void => newConnection.open(true);

export const {
  target: editConnectionTarget,
  open: openEditConnection,
  close: closeEditConnection,
} = dialogTarget<ConnectionProfile>();

export const {
  target: connectTarget,
  open: openConnectDialog,
  close: closeConnectDialog,
} = dialogTarget<ConnectionProfile>();

export const {
  target: deleteConnectionTarget,
  open: openDeleteConnection,
  close: closeDeleteConnection,
} = dialogTarget<ConnectionProfile>();

// The profile list.

/** The list the start-up load settled on. */
export function loadProfiles(list: ConnectionProfile[]): void {
  state.connections.value = list;
}

export function addProfile(profile: ConnectionProfile): void {
  state.connections.value = [...state.connections.value, profile];
}

/** Puts `profile` in place of the one with its id. */
export function replaceProfile(profile: ConnectionProfile): void {
  state.connections.value = state.connections.value.map((p) => (p.id === profile.id ? profile : p));
}

export function removeProfile(id: string): void {
  state.connections.value = state.connections.value.filter((p) => p.id !== id);
}

/**
 * Gives `status` to the profiles that `affected` picks. The list is left untouched when no
 * status changes: every new list is written to storage and sent to the service.
 */
export function setProfileStatus(status: ConnectionStatus, affected: (profile: ConnectionProfile) => boolean): void {
  const changes = (profile: ConnectionProfile) => profile.status !== status && affected(profile);
  const list = state.connections.value;
  if (!list.some(changes)) return;
  state.connections.value = list.map((profile) => (changes(profile) ? { ...profile, status } : profile));
}

export function markConnected(profileId: string): void {
  setProfileStatus("connected", (profile) => profile.id === profileId);
}

export function markDisconnected(profileId: string): void {
  setProfileStatus("disconnected", (profile) => profile.id === profileId);
}

/** Profile id to whether the service holds its password, and why it could not say, if so. */
export function setPasswordStatus(passwords: Record<string, boolean>, storeFailure = ""): void {
  batch(() => {
    state.passwordStatus.value = passwords;
    state.passwordStoreFailure.value = storeFailure;
  });
}

export function notePasswordStored(): void {
  state.passwordsStored.value++;
}

// The tree.

export function setDatabases(profileId: string, databases: string[]): void {
  state.databasesByConnection.value = { ...state.databasesByConnection.value, [profileId]: databases };
}

export function expandConnection(profileId: string): void {
  const ids = state.expandedConnectionIds.value;
  if (!ids.includes(profileId)) state.expandedConnectionIds.value = [...ids, profileId];
}

export function toggleExpandedConnection(profileId: string): void {
  const ids = state.expandedConnectionIds.value;
  state.expandedConnectionIds.value = ids.includes(profileId)
    ? ids.filter((id) => id !== profileId)
    : [...ids, profileId];
}
