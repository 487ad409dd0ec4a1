// The schema caches shared by the editor's completion and the tree, by database key.

import type { ColumnInfo } from "../workspace/records";
import { readOnly, stateItem } from "../workspace/stateItem";

const state = {
  tablesByDatabase: stateItem<Record<string, string[]>>(() => ({})),
  columnsByDatabase: stateItem<Record<string, Record<string, ColumnInfo[]>>>(() => ({})),
};

export const tablesByDatabase = readOnly(state.tablesByDatabase);
export const columnsByDatabase = readOnly(state.columnsByDatabase);
