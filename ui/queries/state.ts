// The query tabs, the run under way, the results pane and the history.

import { computed } from "@preact/signals";
import { connections } from "../connections/state";
import { columnsByDatabase, tablesByDatabase } from "../schema/state";
import { databaseKey } from "../workspace/keys";
import type { ColumnInfo, ConnectionProfile, HistoryEntry, QueryTab, ResultsPaneTab } from "../workspace/records";
import { defaultQueryTab } from "../workspace/records";
import { activeDocumentKey } from "../workspace/state";
import { readOnly, stateItem } from "../workspace/stateItem";
import { readStoredHistory } from "../workspace/storage";

export const NO_RUN_MESSAGE = "Aún no se ha ejecutado ninguna consulta en esta pestaña.";

const state = {
  queryTabs: stateItem<QueryTab[]>(() => [defaultQueryTab()]),
  queryRunning: stateItem<boolean>(() => false),
  resultsPaneTab: stateItem<ResultsPaneTab>(() => "results"),
  executionMessage: stateItem<string>(() => NO_RUN_MESSAGE),
  /** Newest first, at most 200. */
  history: stateItem<HistoryEntry[]>(readStoredHistory),
};

export const queryTabs = readOnly(state.queryTabs);
export const queryRunning = readOnly(state.queryRunning);
export const resultsPaneTab = readOnly(state.resultsPaneTab);
export const executionMessage = readOnly(state.executionMessage);
export const history = readOnly(state.history);

export const activeQueryTab = computed<QueryTab | null>(
  () => state.queryTabs.value.find((tab) => tab.key === activeDocumentKey.value) ?? null,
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
