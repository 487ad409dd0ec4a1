// The database tree below the connection rows: its open sections and its table menu.

import type { ProfileTable } from "../workspace/state";
import { readOnly, stateItem } from "../workspace/stateItem";

export interface TableMenu extends ProfileTable {
  x: number;
  y: number;
}

const state = {
  /** The section key of every open Queries or Backups section of a database node. */
  expandedSections: stateItem<string[]>(() => []),
  tableMenu: stateItem<TableMenu | null>(() => null),
};

export const expandedSections = readOnly(state.expandedSections);
export const tableMenu = readOnly(state.tableMenu);

/** Opens or closes a section; true when it is open afterwards. */
export function toggleSection(key: string): boolean {
  const open = state.expandedSections.value.includes(key);
  state.expandedSections.value = open ? state.expandedSections.value.filter((k) => k !== key) : [...state.expandedSections.value, key];
  return !open;
}

export function expandSection(key: string): void {
  if (!state.expandedSections.value.includes(key)) state.expandedSections.value = [...state.expandedSections.value, key];
}

export function closeTableMenu(): void {
  state.tableMenu.value = null;
}
