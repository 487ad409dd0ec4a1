// The table-administration dialogs (each shows itself while its item is set) and the
// operations they run: creating a table, and emptying, truncating or dropping one followed by
// the refreshes that keep the tabs, the tree and the overview true.

import { objectsTarget, openTablesOverview } from "../overview/state";
import * as api from "../service/api";
import { failureMessage } from "../service/errors";
import { DEFAULT_PAGE_SIZE } from "../tables/paging";
import { closeTableTab, openTable, tableTabs } from "../tables/state";
import { refreshTableList } from "../tree/state";
import { tableKey } from "../workspace/keys";
import type { TableAction } from "../workspace/records";
import { showSuccess, type ProfileTable } from "../workspace/state";
import { dialogTarget } from "../workspace/stateItem";

export interface TableActionTarget extends ProfileTable {
  action: TableAction;
}

const newTable = dialogTarget<true>();
export const { target: newTableOpen, close: closeNewTableDialog } = newTable;

const tableAction = dialogTarget<TableActionTarget>();
export const { target: tableActionTarget, close: closeTableAction } = tableAction;

const DONE: Record<TableAction, string> = {
  drop: "Tabla eliminada",
  truncate: "Tabla truncada",
  empty: "Tabla vaciada",
};

/** "New Table" of the tables overview. */
export const openNewTableDialog = (): void => newTable.open(true);

/**
 * Creates the table in the overview's database and shows the overview again with it; fails
 * with the text for the dialog's error line. `name` is already trimmed and checked.
 */
export async function createTable(name: string): Promise<void> {
  const target = objectsTarget.value;
  if (!target) return;
  try {
    await api.createTable(target.profile.id, target.database, name);
  } catch (error) {
    throw new Error(failureMessage(error, "No se pudo crear la tabla."));
  }
  closeNewTableDialog();
  showSuccess(`Tabla ${name} creada`, 3500);
  await openTablesOverview(target.profile, target.database);
}

/** "Empty Table", "Truncate Table" and "Delete Table": the confirmation for that table. */
export function openTableAction(target: ProfileTable, action: TableAction): void {
  tableAction.open({ ...target, action });
}

/**
 * Runs the action, then, one after another: after a drop the table's tab closes and the tree's
 * list and the overview of that database reload; after emptying or truncating an open tab
 * shows its first page again. Fails with the text for the error toast when the service refuses
 * the action; the follow-up steps report their own failures.
 */
export async function runTableAction(target: TableActionTarget): Promise<void> {
  const { profile, database, table, action } = target;
  try {
    await api.runTableAction(profile.id, database, table, action);
  } catch (error) {
    throw new Error(failureMessage(error, "No se pudo completar la acción."));
  }
  const key = tableKey(profile.id, database, table);
  if (action === "drop") {
    closeTableTab(key);
    await refreshTableList(profile, database);
    const overview = objectsTarget.value;
    if (overview?.profile.id === profile.id && overview.database === database) {
      await openTablesOverview(overview.profile, database);
    }
  } else {
    const tab = tableTabs.value.find((open) => open.key === key);
    if (tab) await openTable(profile, database, table, 1, tab.result?.pagination?.pageSize ?? DEFAULT_PAGE_SIZE);
  }
  showSuccess(DONE[action], 4000);
}
