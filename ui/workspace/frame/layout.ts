// The frame's own state changes: the two resizers and the closing of the context menus.
// Sizes apply on every pointer move; storage is written once, when a drag ends, or at each
// step of a resize by the keyboard.

import { batch } from "@preact/signals";
import { closeConnectionMenu } from "../../connections/state";
import { closeTableMenu } from "../../tree/state";
import { resultsHeight, setResultsHeight, setSidebarWidth, sidebarWidth } from "../state";
import { DEFAULT_RESULTS_HEIGHT, DEFAULT_SIDEBAR_WIDTH, writeResultsHeight, writeSidebarWidth } from "../storage";

export const SIDEBAR_MIN_WIDTH = 220;
export const SIDEBAR_MAX_WIDTH = 650;
export const RESULTS_MIN_HEIGHT = 120;
/** One press of an arrow key on a resizer, in px. */
const KEY_STEP = 16;

/** Rows of the query layout that the results area cannot take: tab strip, context bar,
 * smallest editor, results tab bar and the resizer itself. */
const QUERY_ROWS_ABOVE_RESULTS = 39 + 44 + 120 + 39 + 7;
const RESULTS_TAB_BAR_HEIGHT = 39;

function clamp(value: number, min: number, max: number): number {
  return Math.min(Math.max(value, min), max);
}

/** The sidebar width for a pointer at window x. */
export function sidebarWidthAt(pointerX: number): number {
  return clamp(pointerX, SIDEBAR_MIN_WIDTH, SIDEBAR_MAX_WIDTH);
}

/** The tallest results area that a content region of this height allows. */
export function largestResultsHeight(contentHeight: number): number {
  return Math.max(RESULTS_MIN_HEIGHT, contentHeight - QUERY_ROWS_ABOVE_RESULTS);
}

/** The results height for a pointer at window y over a content region (height, bottom edge). */
export function resultsHeightAt(pointerY: number, contentHeight: number, contentBottom: number): number {
  const wanted = contentBottom - pointerY - RESULTS_TAB_BAR_HEIGHT;
  return clamp(wanted, RESULTS_MIN_HEIGHT, largestResultsHeight(contentHeight));
}

export function dragSidebarTo(pointerX: number): void {
  setSidebarWidth(sidebarWidthAt(pointerX));
}

export function storeSidebarWidth(): void {
  writeSidebarWidth(sidebarWidth.value);
}

/** An arrow key on the sidebar resizer: a step wider (1) or narrower (-1), within the limits. */
export function stepSidebarWidth(direction: 1 | -1): void {
  setSidebarWidth(clamp(sidebarWidth.value + direction * KEY_STEP, SIDEBAR_MIN_WIDTH, SIDEBAR_MAX_WIDTH));
  storeSidebarWidth();
}

export function resetSidebarWidth(): void {
  setSidebarWidth(DEFAULT_SIDEBAR_WIDTH);
  storeSidebarWidth();
}

export function dragResultsTo(pointerY: number, contentHeight: number, contentBottom: number): void {
  setResultsHeight(resultsHeightAt(pointerY, contentHeight, contentBottom));
}

export function storeResultsHeight(): void {
  writeResultsHeight(resultsHeight.value);
}

/** An arrow key on the results resizer: a step taller (1) or shorter (-1), within the limits
 *  of a content region of this height. */
export function stepResultsHeight(direction: 1 | -1, contentHeight: number): void {
  const height = resultsHeight.value + direction * KEY_STEP;
  setResultsHeight(clamp(height, RESULTS_MIN_HEIGHT, largestResultsHeight(contentHeight)));
  storeResultsHeight();
}

export function resetResultsHeight(): void {
  setResultsHeight(DEFAULT_RESULTS_HEIGHT);
  storeResultsHeight();
}

/** Any click in the window, or the window losing focus, closes both menus. */
export function closeContextMenus(): void {
  batch(() => {
    closeConnectionMenu();
    closeTableMenu();
  });
}

/** A click outside every menu closes them. Listened for while the click goes down to its
 *  target, so that a control that keeps its click to itself (a tab's close button) closes them
 *  too. */
export function closeMenusOnClickOutside(event: MouseEvent): void {
  if (event.target instanceof Element && event.target.closest(".context-menu")) return;
  closeContextMenus();
}
