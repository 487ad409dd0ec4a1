// The one owner of the interface's state: a signal per item, plus the plain
// operations shared by every region. Lists and maps are replaced, never mutated
// in place, so that every change is seen (persistence relies on it).

import { batch, computed, signal, type Signal } from "@preact/signals";
import { databaseKey } from "./keys";
import type {
  BackupFile,
  ColumnInfo,
  ConnectionProfile,
  ConnectionStatus,
  HistoryEntry,
  QueryTab,
  ResultSet,
  ResultsPaneTab,
  SavedQuery,
  SortDirection,
  TableAction,
  TableSummary,
  TableTab,
  ViewMode,
} from "./records";
import { DEFAULT_QUERY_TAB_KEY, defaultQueryTab } from "./records";
import {
  readResultsHeight,
  readSidebarWidth,
  readStoredConnections,
  readStoredHistory,
  readStoredQueries,
} from "./storage";

export interface ProfileDatabase {
  profile: ConnectionProfile;
  database: string;
}

export interface ProfileTable extends ProfileDatabase {
  table: string;
}

export interface ConnectionMenu {
  x: number;
  y: number;
  profile: ConnectionProfile;
}

export interface TableMenu extends ProfileTable {
  x: number;
  y: number;
}

export interface TableRequest {
  connectionId: string;
  database: string;
  table: string;
  page: number;
  pageSize: number;
}

export interface TableSort {
  column: string;
  direction: SortDirection;
}

export interface ColumnResizeDrag {
  /** "{database}.{table}:{column}" */
  widthKey: string;
  startX: number;
  startWidth: number;
}

export interface DeleteBackupTarget extends ProfileDatabase {
  backup: BackupFile;
}

export interface TableActionTarget extends ProfileTable {
  action: TableAction;
}

export const NO_RUN_MESSAGE = "Aún no se ha ejecutado ninguna consulta en esta pestaña.";

const resets: Array<() => void> = [];

/** A state item: its signal, reset to the same initial value by resetWorkspace. */
function item<T>(initial: () => T): Signal<T> {
  const state = signal(initial());
  resets.push(() => {
    state.value = initial();
  });
  return state;
}

// Profiles and the tree.
export const connections = item<ConnectionProfile[]>(readStoredConnections);
export const selectedConnectionId = item<string | null>(() => null);
export const expandedConnectionIds = item<string[]>(() => []);
export const databasesByConnection = item<Record<string, string[]>>(() => ({}));
export const selectedDatabaseKey = item<string | null>(() => null);
export const expandedDatabaseKeys = item<string[]>(() => []);
export const expandedTableSections = item<string[]>(() => []);
export const tablesByDatabase = item<Record<string, string[]>>(() => ({}));
export const loadingTableLists = item<string[]>(() => []);
export const columnsByDatabase = item<Record<string, Record<string, ColumnInfo[]>>>(() => ({}));
export const loadingColumnLists = item<string[]>(() => []);
export const expandedSections = item<string[]>(() => []);
export const backupsByDatabase = item<Record<string, BackupFile[]>>(() => ({}));
export const backupInProgress = item<string | null>(() => null);
export const passwordStatus = item<Record<string, boolean>>(() => ({}));

// Documents.
export const queryTabs = item<QueryTab[]>(() => [defaultQueryTab()]);
export const tableTabs = item<TableTab[]>(() => []);
export const activeDocumentKey = item<string>(() => DEFAULT_QUERY_TAB_KEY);
export const viewMode = item<ViewMode>(() => "query");
export const currentResult = item<ResultSet | null>(() => null);
export const activeTableLabel = item<string>(() => "");
export const tableRequest = item<TableRequest | null>(() => null);
export const tableSort = item<TableSort | null>(() => null);
export const columnWidths = item<Record<string, number>>(() => ({}));
export const columnResizeDrag = item<ColumnResizeDrag | null>(() => null);
export const documentLoading = item<boolean>(() => false);
export const refreshing = item<boolean>(() => false);
export const selectedRecordIndex = item<number | null>(() => null);
export const pageFilter = item<string>(() => "");
export const editMode = item<boolean>(() => false);
/** "{rowIndex}:{columnIndex}" to the edited text, in the order the edits were made. */
export const modifiedCells = item<Record<string, string>>(() => ({}));
export const savingEdits = item<boolean>(() => false);
export const addRecordOpen = item<boolean>(() => false);

// Queries and their results.
export const queryRunning = item<boolean>(() => false);
export const resultsPaneTab = item<ResultsPaneTab>(() => "results");
export const executionMessage = item<string>(() => NO_RUN_MESSAGE);
/** Newest first, at most 200. */
export const history = item<HistoryEntry[]>(readStoredHistory);
export const savedQueries = item<SavedQuery[]>(readStoredQueries);

// Tables overview.
/** Once set, only replaced, never cleared. */
export const objectsTarget = item<ProfileDatabase | null>(() => null);
export const tableSummaries = item<TableSummary[]>(() => []);
export const tableFilter = item<string>(() => "");
export const selectedSummaryTable = item<string | null>(() => null);
export const newTableOpen = item<boolean>(() => false);

// Frame.
/** False until the start-up load has ended; nothing is persisted before. */
export const stateLoaded = item<boolean>(() => false);
export const sidebarWidth = item<number>(readSidebarWidth);
export const resultsHeight = item<number>(readResultsHeight);
/** Empty hides the toast. */
export const errorToast = item<string>(() => "");
/** Empty hides the toast. */
export const successToast = item<string>(() => "");
export const connectionMenu = item<ConnectionMenu | null>(() => null);
export const tableMenu = item<TableMenu | null>(() => null);

// Dialogs: each is shown while its target is set.
export const newConnectionOpen = item<boolean>(() => false);
export const editConnectionTarget = item<ConnectionProfile | null>(() => null);
export const connectTarget = item<ConnectionProfile | null>(() => null);
export const deleteConnectionTarget = item<ConnectionProfile | null>(() => null);
/** A copy of the query tab taken when the dialog opened. */
export const saveQueryTarget = item<QueryTab | null>(() => null);
export const deleteSavedQueryTarget = item<SavedQuery | null>(() => null);
export const backupTarget = item<ProfileDatabase | null>(() => null);
export const deleteBackupTarget = item<DeleteBackupTarget | null>(() => null);
export const tableActionTarget = item<TableActionTarget | null>(() => null);

// Derived values.

export const selectedProfile = computed<ConnectionProfile | null>(
  () => connections.value.find((profile) => profile.id === selectedConnectionId.value) ?? null,
);

/** The first profile and listed database whose key is the selected one. */
export const selectedDatabase = computed<ProfileDatabase | null>(() => {
  const key = selectedDatabaseKey.value;
  if (key === null) return null;
  for (const profile of connections.value) {
    for (const database of databasesByConnection.value[profile.id] ?? []) {
      if (databaseKey(profile.id, database) === key) return { profile, database };
    }
  }
  return null;
});

export const activeQueryTab = computed<QueryTab | null>(
  () => queryTabs.value.find((tab) => tab.key === activeDocumentKey.value) ?? null,
);

export const activeQueryProfile = computed<ConnectionProfile | null>(() => {
  const id = activeQueryTab.value?.connectionId;
  return id ? (connections.value.find((profile) => profile.id === id) ?? null) : null;
});

/** The active query tab's database key, when it has both a profile and a database. */
export const activeQueryDatabaseKey = computed<string | null>(() => {
  const tab = activeQueryTab.value;
  return tab?.connectionId && tab.database ? databaseKey(tab.connectionId, tab.database) : null;
});

/** Completion caches of the active query tab's database. */
export const activeTableNames = computed<string[]>(() => {
  const key = activeQueryDatabaseKey.value;
  return key ? (tablesByDatabase.value[key] ?? []) : [];
});

export const activeColumns = computed<Record<string, ColumnInfo[]>>(() => {
  const key = activeQueryDatabaseKey.value;
  return key ? (columnsByDatabase.value[key] ?? {}) : {};
});

// Operations shared by every Part.

/** Shows a failure until it is closed, replaced, or cleared by a query run. */
export function showError(text: string): void {
  errorToast.value = text;
}

export function closeErrorToast(): void {
  errorToast.value = "";
}

let successTimer: ReturnType<typeof setTimeout> | undefined;
let successSerial = 0;

/** Shows a success for `durationMs`; a newer success toast is left to its own timer. */
export function showSuccess(text: string, durationMs: number): void {
  const serial = ++successSerial;
  successToast.value = text;
  successTimer = setTimeout(() => {
    if (serial === successSerial) successToast.value = "";
  }, durationMs);
}

export function closeSuccessToast(): void {
  successToast.value = "";
}

/**
 * Gives `status` to the profiles that `affected` picks. The list is left untouched when no
 * status changes: every new list is written to storage and sent to the service.
 */
export function setProfileStatus(status: ConnectionStatus, affected: (profile: ConnectionProfile) => boolean): void {
  const changes = (profile: ConnectionProfile) => profile.status !== status && affected(profile);
  const list = connections.value;
  if (!list.some(changes)) return;
  connections.value = list.map((profile) => (changes(profile) ? { ...profile, status } : profile));
}

export function markConnected(profileId: string): void {
  setProfileStatus("connected", (profile) => profile.id === profileId);
}

export function markDisconnected(profileId: string): void {
  setProfileStatus("disconnected", (profile) => profile.id === profileId);
}

/** Back to the state of a freshly opened window, storage read again (for tests). */
export function resetWorkspace(): void {
  clearTimeout(successTimer);
  successSerial++;
  batch(() => {
    for (const reset of resets) reset();
  });
}
