// The tables overview: the database it shows (the Objects tab), its rows, filter and selection.

import { batch, computed } from "@preact/signals";
import { storeTableNames } from "../schema/state";
import * as api from "../service/api";
import { failureMessage } from "../service/errors";
import { databaseKey, objectsKey } from "../workspace/keys";
import type { ConnectionProfile, TableSummary } from "../workspace/records";
import { selectDatabase, showDocument, showError, type ProfileDatabase, type ShowKind } from "../workspace/state";
import { latestRequests } from "../workspace/latestRequest";
import { readOnly, stateItem } from "../workspace/stateItem";

const state = {
  /** Once set, only replaced, never cleared. */
  objectsTarget: stateItem<ProfileDatabase | null>(() => null),
  /** In the order received. */
  tableSummaries: stateItem<TableSummary[]>(() => []),
  /** The rows are the shown database's own: off from opening another database until a load of
   *  it succeeds, so that a failed first load is not counted as a database without tables. */
  summariesLoaded: stateItem<boolean>(() => false),
  tableFilter: stateItem<string>(() => ""),
  selectedSummaryTable: stateItem<string | null>(() => null),
  /** The newest overview load is under way. */
  overviewLoading: stateItem<boolean>(() => false),
};

export const objectsTarget = readOnly(state.objectsTarget);
export const tableSummaries = readOnly(state.tableSummaries);
export const summariesLoaded = readOnly(state.summariesLoaded);
export const tableFilter = readOnly(state.tableFilter);
export const selectedSummaryTable = readOnly(state.selectedSummaryTable);
export const overviewLoading = readOnly(state.overviewLoading);

/** The summaries whose name holds the trimmed filter, in any letter case; all for an empty filter. */
export const visibleSummaries = computed(() => {
  const filter = state.tableFilter.value.trim().toLocaleLowerCase();
  const all = state.tableSummaries.value;
  return filter === "" ? all : all.filter((summary) => summary.name.toLocaleLowerCase().includes(filter));
});

function showTarget(target: ProfileDatabase, kind: ShowKind): void {
  showDocument(objectsKey(target.profile.id, target.database), "tables", kind);
  selectDatabase(target.profile.id, databaseKey(target.profile.id, target.database));
}

/** Each overview load; the Objects tab holds the rows of the newest only. */
const overviewLoads = latestRequests();

/**
 * Shows the database's overview and loads it; the tree's table names follow the rows received.
 * The table shown last stays the one the refresh command reloads.
 */
export async function openTablesOverview(profile: ConnectionProfile, database: string): Promise<void> {
  const newest = overviewLoads();
  batch(() => {
    const previous = state.objectsTarget.value;
    // Another database's rows are never shown under this one's name, not even after a failure.
    if (previous?.profile.id !== profile.id || previous.database !== database) {
      state.tableSummaries.value = [];
      state.summariesLoaded.value = false;
    }
    state.objectsTarget.value = { profile, database };
    showTarget(state.objectsTarget.value, "opened");
    state.selectedSummaryTable.value = null;
    state.tableFilter.value = "";
    state.overviewLoading.value = true;
  });
  try {
    const summaries = await api.getTableSummaries(profile.id, database);
    if (!newest()) return;
    batch(() => {
      state.tableSummaries.value = summaries;
      state.summariesLoaded.value = true;
      storeTableNames(
        profile.id,
        database,
        summaries.map((summary) => summary.name),
      );
    });
  } catch (error) {
    if (newest()) showError(failureMessage(error, "No se pudo cargar la vista de tablas."));
  } finally {
    if (newest()) state.overviewLoading.value = false;
  }
}

/** The Objects tab: the overview again as it was left, without loading. */
export function showTablesOverview(): void {
  const target = state.objectsTarget.value;
  if (target) showTarget(target, "activated");
}

export function setTableFilter(text: string): void {
  state.tableFilter.value = text;
}

export function selectSummaryTable(name: string): void {
  state.selectedSummaryTable.value = name;
}
