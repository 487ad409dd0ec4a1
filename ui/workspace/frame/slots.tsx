// What the later regions plug into the frame: the bodies of the documents, the tree, the
// dialogs and menus, and the operations that the toolbar, the sidebar's header and the tab
// strip call.

import type { ComponentType } from "preact";
import type { ProfileDatabase } from "../state";

export interface FrameActions {
  /** Toolbar and sidebar "Nueva conexión". */
  newConnection(): void;
  /** Toolbar "Nueva Query". */
  newQueryFromToolbar(): void;
  /** The tab strip's "+" entry. */
  newQueryTab(): void;
  runQuery(): void;
  /** Toolbar "Cancelar": stops the running query. */
  cancelQuery(): void;
  openSaveQueryDialog(): void;
  openBackupDialog(target: ProfileDatabase): void;
  /** Toolbar "Refrescar". */
  refresh(): void;
}

/** Each region's body; a missing one leaves its cell empty. */
export interface FrameSlots {
  /** The field of the sidebar's search box. */
  search?: ComponentType;
  tree?: ComponentType;
  /** The tabs of the strip, before the frame's "+" entry. */
  tabs?: ComponentType;
  /** Query mode: the active query tab's context bar and editor. */
  editorPane?: ComponentType;
  resultsTabBar?: ComponentType;
  /** Query mode: the results pane's body below the frame's empty state. */
  resultsBody?: ComponentType;
  tableToolbar?: ComponentType;
  /** Table mode: the page's body below the frame's empty state. */
  tableBody?: ComponentType;
  paginationBar?: ComponentType;
  overviewToolbar?: ComponentType;
  overviewTable?: ComponentType;
  overviewFooter?: ComponentType;
  /** Every dialog; each shows itself while its workspace target is set. */
  dialogs?: ComponentType;
  /** The context menus; each shows itself while its workspace item is set. */
  menus?: ComponentType;
}

/** Renders a slot's component, or nothing. */
export function Slot({ of: Body }: { of?: ComponentType }) {
  return Body ? <Body /> : null;
}
