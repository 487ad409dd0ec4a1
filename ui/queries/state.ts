// Query tabs, the run state shown in the results pane, and the history. These operations are
// the only writers of their signals; the document on screen and the selection are changed
// through the workspace's own operations, and the result on screen follows from the tabs.

import { batch, computed } from "@preact/signals";
import { autoConnect } from "../connections/connect";
import { connections, databasesByConnection } from "../connections/state";
import { databaseKey } from "../workspace/keys";
import type {
  ConnectionProfile,
  HistoryEntry,
  QueryTab,
  ResultSet,
  ResultsPaneTab,
  SavedQuery,
} from "../workspace/records";
import { defaultQueryTab } from "../workspace/records";
import { activeDocumentKey, selectConnection, showDocument } from "../workspace/state";
import { readOnly, stateItem } from "../workspace/stateItem";
import { HISTORY_LIMIT, readStoredHistory } from "../workspace/storage";

export const NO_RUN_MESSAGE = "Aún no se ha ejecutado ninguna consulta en esta pestaña.";
export const RUNNING_MESSAGE = "Ejecutando consulta…";
/** SQL of a tab opened without any. */
export const DEFAULT_SQL = "SELECT *\nLIMIT 100;";

const state = {
  /** In tab-strip order; new tabs are appended. Not persisted. */
  queryTabs: stateItem<QueryTab[]>(() => [defaultQueryTab()]),
  /** Statements sent and not answered yet, oldest first. */
  runsUnderWay: stateItem<RunUnderWay[]>(() => []),
  resultsPaneTab: stateItem<ResultsPaneTab>(() => "results"),
  /** Counts the times the user opened or picked a tab: each asks the editor to take the focus. */
  editorFocusRequests: stateItem<number>(() => 0),
  /** Counts the runs started, from any of their buttons or keys: each closes the editor's completion list. */
  runsStarted: stateItem<number>(() => 0),
  /** Newest first, at most 200. */
  history: stateItem<HistoryEntry[]>(readStoredHistory),
};

export const queryTabs = readOnly(state.queryTabs);
/** One flag for the whole workspace: on from a run's start until every run under way has ended. */
export const queryRunning = computed<boolean>(() => state.runsUnderWay.value.length > 0);
export const resultsPaneTab = readOnly(state.resultsPaneTab);
export const history = readOnly(state.history);
export const editorFocusRequests = readOnly(state.editorFocusRequests);
export const runsStarted = readOnly(state.runsStarted);

export interface RunUnderWay {
  id: number;
  connectionId: string;
}

let runSerial = 0;

// Derived values.

/** The query tab on screen; none while a table, the overview or nothing is shown. */
export const activeQueryTab = computed<QueryTab | null>(
  () => state.queryTabs.value.find((tab) => tab.key === activeDocumentKey.value) ?? null,
);

export const activeQueryProfile = computed<ConnectionProfile | null>(() => {
  const id = activeQueryTab.value?.connectionId;
  return id ? (connections.value.find((profile) => profile.id === id) ?? null) : null;
});

/** The "Mensajes" text of the tab on screen: each tab shows its own runs' outcome only. */
export const executionMessage = computed<string>(() => activeQueryTab.value?.message ?? NO_RUN_MESSAGE);

/** "Mensajes" is marked while another pane shows and the tab's last run heard from the server. */
export const serverMessagesMarked = computed<boolean>(
  () => activeQueryTab.value?.serverSpoke === true && state.resultsPaneTab.value !== "messages",
);

/** The active query tab's database key, when it has both a profile and a database. */
export const activeQueryDatabaseKey = computed<string | null>(() => {
  const tab = activeQueryTab.value;
  return tab?.connectionId && tab.database ? databaseKey(tab.connectionId, tab.database) : null;
});

/** The first database listed for the profile, if any. */
export const firstDatabase = (profileId: string | undefined): string | null =>
  (profileId && databasesByConnection.value[profileId]?.[0]) || null;

function updateTab(key: string, change: (tab: QueryTab) => QueryTab): void {
  state.queryTabs.value = state.queryTabs.value.map((tab) => (tab.key === key ? change(tab) : tab));
}

// Tabs.

/** Opens a new tab after the others and shows it. Empty SQL or database count as none. */
export function openQueryTab(
  profile?: ConnectionProfile | null,
  database?: string | null,
  sql?: string,
  savedQuery?: SavedQuery,
): void {
  const tab: QueryTab = {
    key: `query-${crypto.randomUUID()}`,
    title: savedQuery ? `${savedQuery.name}.sql` : `consulta ${state.queryTabs.value.length + 1}.sql`,
    connectionId: profile?.id ?? null,
    database: database || null,
    sql: sql || DEFAULT_SQL,
    result: null,
    ...(savedQuery && { savedQueryId: savedQuery.id }),
  };
  batch(() => {
    state.queryTabs.value = [...state.queryTabs.value, tab];
    showDocument(tab.key, "query");
    if (profile) selectConnection(profile.id);
    state.editorFocusRequests.value++;
  });
}

/** Shows the tab with that key, else the shown one, else the first; opens one when there is none. */
export function showQueryTab(key?: string): void {
  const list = state.queryTabs.value;
  const tab = list.find((each) => each.key === key) ?? activeQueryTab.value ?? list[0];
  if (!tab) {
    openQueryTab();
    return;
  }
  batch(() => {
    showDocument(tab.key, "query", "activated");
    if (tab.connectionId) selectConnection(tab.connectionId);
    state.editorFocusRequests.value++;
  });
}

/** Closing the shown tab shows the last one left, or the no-document panel. */
export function closeQueryTab(key: string): void {
  batch(() => {
    state.queryTabs.value = state.queryTabs.value.filter((tab) => tab.key !== key);
    if (activeDocumentKey.value !== key) return;
    const last = state.queryTabs.value.at(-1);
    if (last) showQueryTab(last.key);
    else showDocument("", "query");
  });
}

/** The context bar's profile select; an empty id clears profile and database. */
export function chooseTabProfile(connectionId: string): void {
  const tab = activeQueryTab.value;
  if (!tab) return;
  const profile = connections.value.find((each) => each.id === connectionId) ?? null;
  batch(() => {
    updateTab(tab.key, (each) => ({
      ...each,
      connectionId: profile?.id ?? null,
      database: firstDatabase(profile?.id),
    }));
    if (profile) selectConnection(profile.id);
  });
  if (profile && profile.status !== "connected") void autoConnect(profile);
}

/** The context bar's database select; an empty name clears it. */
export function chooseTabDatabase(database: string): void {
  const tab = activeQueryTab.value;
  if (tab) updateTab(tab.key, (each) => ({ ...each, database: database || null }));
}

/** Every edit in the editor. */
export function setTabSql(key: string, sql: string): void {
  updateTab(key, (tab) => ({ ...tab, sql }));
}

/** A save links the tab to its saved query and titles it after it. */
export function linkTabToSavedQuery(key: string, savedQuery: SavedQuery): void {
  updateTab(key, (tab) => ({ ...tab, title: `${savedQuery.name}.sql`, savedQueryId: savedQuery.id }));
}

/** A removed saved query leaves its tabs unlinked, their titles unchanged. */
export function unlinkSavedQuery(id: string): void {
  if (!state.queryTabs.value.some((tab) => tab.savedQueryId === id)) return;
  state.queryTabs.value = state.queryTabs.value.map((tab) => {
    if (tab.savedQueryId !== id) return tab;
    const { savedQueryId: _unlinked, ...rest } = tab;
    return rest;
  });
}

/** A database activated in the tree becomes the shown tab's database when it is on that profile. */
export function activateDatabaseInQueryTab(connectionId: string, database: string): void {
  const tab = activeQueryTab.value;
  if (tab?.connectionId === connectionId) updateTab(tab.key, (each) => ({ ...each, database }));
}

// Runs and history.

const withEntry = (entry: HistoryEntry) => [entry, ...state.history.value].slice(0, HISTORY_LIMIT);

/** A run starts on the tab on screen; returns the run's id, which its end names. */
export function runStarted(tabKey: string, connectionId: string): number {
  const id = ++runSerial;
  batch(() => {
    state.runsUnderWay.value = [...state.runsUnderWay.value, { id, connectionId }];
    state.runsStarted.value++;
    state.resultsPaneTab.value = "messages";
    updateTab(tabKey, (tab) => ({ ...tab, message: RUNNING_MESSAGE, serverSpoke: false }));
  });
  return id;
}

/** Runs overlap (Ctrl+Enter does not wait): each end takes away its own run only. */
function runEnded(id: number): void {
  state.runsUnderWay.value = state.runsUnderWay.value.filter((run) => run.id !== id);
}

/** The run whose statement Stop cancels: the latest one still under way. */
export function latestRun(): RunUnderWay | null {
  return state.runsUnderWay.value.at(-1) ?? null;
}

export function isUnderWay(run: RunUnderWay): boolean {
  return state.runsUnderWay.value.some((each) => each.id === run.id);
}

/**
 * Keeps the result and the outcome in the tab that ran it (nowhere when it was closed); they
 * are on screen, and the pane turns to them, only when that tab is still shown. `serverSpoke`:
 * the outcome ends with what the database server said.
 */
export function runSucceeded(
  run: number,
  tabKey: string,
  result: ResultSet,
  entry: HistoryEntry,
  serverSpoke: boolean,
): void {
  batch(() => {
    updateTab(tabKey, (tab) => ({ ...tab, result, message: entry.message, serverSpoke }));
    if (activeDocumentKey.value === tabKey) state.resultsPaneTab.value = "results";
    state.history.value = withEntry(entry);
    runEnded(run);
  });
}

/** The tab's result and the grid stay as they were; its error goes on screen only when it is shown. */
export function runFailed(run: number, tabKey: string, entry: HistoryEntry, serverSpoke: boolean): void {
  batch(() => {
    updateTab(tabKey, (tab) => ({ ...tab, message: `Error: ${entry.message}`, serverSpoke }));
    if (activeDocumentKey.value === tabKey) state.resultsPaneTab.value = "messages";
    state.history.value = withEntry(entry);
    runEnded(run);
  });
}

export function selectResultsPaneTab(tab: ResultsPaneTab): void {
  state.resultsPaneTab.value = tab;
}

export function clearHistory(): void {
  state.history.value = [];
}
