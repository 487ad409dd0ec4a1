// The database tree below the connection rows: its table menu.

import type { ProfileTable } from "../workspace/state";
import { readOnly, stateItem } from "../workspace/stateItem";

export interface TableMenu extends ProfileTable {
  x: number;
  y: number;
}

const state = {
  tableMenu: stateItem<TableMenu | null>(() => null),
};

export const tableMenu = readOnly(state.tableMenu);

export function closeTableMenu(): void {
  state.tableMenu.value = null;
}
