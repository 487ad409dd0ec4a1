// The editor's keyboard shortcuts: Command or Ctrl, either is accepted on every platform; the
// hints write them as the platform does (the platform texts' `runKeys`).

import { openSaveQueryDialog } from "../savedQueries/state";
import { runQuery } from "./run";

/**
 * Caught on the editor area before the editor sees the key: Command/Ctrl+Enter runs the tab,
 * Command/Ctrl+S opens the save dialog. Neither looks at whether a query is running, but a
 * key held down acts once: its repeats would run the statement again and again.
 */
export function handleEditorShortcut(event: KeyboardEvent): void {
  if (!event.metaKey && !event.ctrlKey) return;
  let action: (() => unknown) | null = null;
  if (event.key === "Enter") action = runQuery;
  else if (event.key.toLowerCase() === "s") action = openSaveQueryDialog;
  if (!action) return;
  event.preventDefault();
  event.stopPropagation();
  if (!event.repeat) void action();
}
