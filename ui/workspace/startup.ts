// Starting the workspace once its window shows, and stopping it (tests, reloads).

import { watchSchemaPrefetch } from "../queries/schemaPrefetch";
import { loadAppState, watchHistory, watchLists, watchPasswordStatus } from "./persistence";
import { startSessionPoll } from "./sessionPoll";

let stopCurrent: (() => void) | null = null;

/**
 * Starts, independently: the start-up load, the session poll, the history
 * write and the password-status request; then keeps storage and the service
 * current, and the editor's schema caches filled. Returns the stop function;
 * replies after a stop are ignored.
 */
export function startWorkspace(): () => void {
  stopWorkspace();
  let alive = true;
  const isAlive = () => alive;
  const stops = [
    watchHistory(),
    watchPasswordStatus(isAlive),
    watchLists(isAlive),
    startSessionPoll(),
    watchSchemaPrefetch(),
  ];
  void loadAppState(isAlive);
  const stop = () => {
    alive = false;
    for (const stopOne of stops) stopOne();
    if (stopCurrent === stop) stopCurrent = null;
  };
  stopCurrent = stop;
  return stop;
}

export function stopWorkspace(): void {
  stopCurrent?.();
}
