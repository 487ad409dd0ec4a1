// The editor's keyboard shortcuts: Command on macOS, Ctrl elsewhere (either is accepted), and
// the way the hints write them.

import { openSaveQueryDialog } from "../savedQueries/state";
import { runQuery } from "./run";

const onMac = typeof navigator !== "undefined" && /Mac/.test(navigator.platform);

/** How the run shortcut reads in the hints. */
export const RUN_KEYS = onMac ? "⌘ Enter" : "Ctrl+Enter";

/**
 * Caught on the editor area before the editor sees the key: Command/Ctrl+Enter runs the tab,
 * Command/Ctrl+S opens the save dialog. Neither looks at whether a query is running.
 */
export function handleEditorShortcut(event: KeyboardEvent): void {
  if (!event.metaKey && !event.ctrlKey) return;
  let action: (() => unknown) | null = null;
  if (event.key === "Enter") action = runQuery;
  else if (event.key.toLowerCase() === "s") action = openSaveQueryDialog;
  if (!action) return;
  event.preventDefault();
  event.stopPropagation();
  void action();
}
