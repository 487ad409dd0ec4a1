// The table-administration dialogs: each shows itself while its item is set.

import type { TableAction } from "../workspace/records";
import type { ProfileTable } from "../workspace/state";
import { readOnly, stateItem } from "../workspace/stateItem";

export interface TableActionTarget extends ProfileTable {
  action: TableAction;
}

const state = {
  newTableOpen: stateItem<boolean>(() => false),
  tableActionTarget: stateItem<TableActionTarget | null>(() => null),
};

export const newTableOpen = readOnly(state.newTableOpen);
export const tableActionTarget = readOnly(state.tableActionTarget);

/** "New Table" of the tables overview. */
export function openNewTableDialog(): void {
  state.newTableOpen.value = true;
}

/** "Empty Table", "Truncate Table" and "Delete Table": the confirmation for that table. */
export function openTableAction(target: ProfileTable, action: TableAction): void {
  state.tableActionTarget.value = { ...target, action };
}
