// The frame's own state: start-up, the two resizable sizes, the toasts, the document on
// screen and the selection in the tree, with the operations that write them.

import { batch, computed } from "@preact/signals";
import { connections, databasesByConnection } from "../connections/state";
import { databaseKey } from "./keys";
import type { ConnectionProfile, ViewMode } from "./records";
import { DEFAULT_QUERY_TAB_KEY } from "./records";
import { readOnly, resetAllState, stateItem } from "./stateItem";
import { readResultsHeight, readSidebarWidth } from "./storage";

export interface ProfileDatabase {
  profile: ConnectionProfile;
  database: string;
}

export interface ProfileTable extends ProfileDatabase {
  table: string;
}

const state = {
  /** False until the start-up load has ended; nothing is persisted before. */
  stateLoaded: stateItem<boolean>(() => false),
  sidebarWidth: stateItem<number>(readSidebarWidth),
  resultsHeight: stateItem<number>(readResultsHeight),
  /** Empty hides the toast. */
  errorToast: stateItem<string>(() => ""),
  /** Empty hides the toast. */
  warningToast: stateItem<string>(() => ""),
  /** Empty hides the toast. */
  successToast: stateItem<string>(() => ""),
  activeDocumentKey: stateItem<string>(() => DEFAULT_QUERY_TAB_KEY),
  viewMode: stateItem<ViewMode>(() => "query"),
  selectedConnectionId: stateItem<string | null>(() => null),
  selectedDatabaseKey: stateItem<string | null>(() => null),
};

export const stateLoaded = readOnly(state.stateLoaded);
export const sidebarWidth = readOnly(state.sidebarWidth);
export const resultsHeight = readOnly(state.resultsHeight);
export const errorToast = readOnly(state.errorToast);
export const warningToast = readOnly(state.warningToast);
export const successToast = readOnly(state.successToast);
export const activeDocumentKey = readOnly(state.activeDocumentKey);
export const viewMode = readOnly(state.viewMode);
export const selectedConnectionId = readOnly(state.selectedConnectionId);
export const selectedDatabaseKey = readOnly(state.selectedDatabaseKey);

export const selectedProfile = computed<ConnectionProfile | null>(
  () => connections.value.find((profile) => profile.id === state.selectedConnectionId.value) ?? null,
);

/** The first profile and listed database whose key is the selected one. */
export const selectedDatabase = computed<ProfileDatabase | null>(() => {
  const key = state.selectedDatabaseKey.value;
  if (key === null) return null;
  for (const profile of connections.value) {
    for (const database of databasesByConnection.value[profile.id] ?? []) {
      if (databaseKey(profile.id, database) === key) return { profile, database };
    }
  }
  return null;
});

export function markStateLoaded(): void {
  state.stateLoaded.value = true;
}

export function setSidebarWidth(width: number): void {
  state.sidebarWidth.value = width;
}

export function setResultsHeight(height: number): void {
  state.resultsHeight.value = height;
}

/** How a document came on screen: opened (a new query tab, a table or an overview from the
 *  tree, no document at all), or shown again from its tab, the Objects tab included. */
export type ShowKind = "opened" | "activated";

export interface ShownDocument {
  key: string;
  mode: ViewMode;
  kind: ShowKind;
}

/** What other state does when the shown document changes, each rule kept with the state it writes. */
const documentRules: Array<(shown: ShownDocument) => void> = [];

/** Adds a rule that runs with every change of the shown document, in the same batch. */
export function onDocumentShown(rule: (shown: ShownDocument) => void): void {
  documentRules.push(rule);
}

/** The one way to change the document on screen. What is on screen with it (the result, the
 *  table page) is derived from the document and its tab; the rest follows the rules above. */
export function showDocument(key: string, mode: ViewMode, kind: ShowKind = "opened"): void {
  batch(() => {
    state.activeDocumentKey.value = key;
    state.viewMode.value = mode;
    for (const rule of documentRules) rule({ key, mode, kind });
  });
}

export function selectConnection(profileId: string | null): void {
  state.selectedConnectionId.value = profileId;
}

/** Selects a database of a profile, and so the profile too. */
export function selectDatabase(profileId: string, key: string): void {
  batch(() => {
    state.selectedConnectionId.value = profileId;
    state.selectedDatabaseKey.value = key;
  });
}

/** Shows a failure until it is closed, replaced, or cleared by a query run. */
export function showError(text: string): void {
  state.errorToast.value = text;
}

export function closeErrorToast(): void {
  state.errorToast.value = "";
}

/** Shows something that went only half well (the work is done, a side step failed) until
 *  it is closed or replaced. */
export function showWarning(text: string): void {
  state.warningToast.value = text;
}

export function closeWarningToast(): void {
  state.warningToast.value = "";
}

let successTimer: ReturnType<typeof setTimeout> | undefined;
let successSerial = 0;

/** Shows a success for `durationMs`; a newer success toast is left to its own timer. */
export function showSuccess(text: string, durationMs: number): void {
  const serial = ++successSerial;
  state.successToast.value = text;
  successTimer = setTimeout(() => {
    if (serial === successSerial) state.successToast.value = "";
  }, durationMs);
}

export function closeSuccessToast(): void {
  state.successToast.value = "";
}

/** Back to the state of a freshly opened window, storage read again (for tests). */
export function resetWorkspace(): void {
  clearTimeout(successTimer);
  successSerial++;
  resetAllState();
}
