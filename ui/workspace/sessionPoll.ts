// Learning which sessions the service dropped: a profile shown connected whose
// session is gone becomes disconnected. The poll never marks a profile connected.

import * as api from "../service/api";
import { connections, setProfileStatus } from "../connections/state";
import type { ConnectionProfile } from "./records";

export const SESSION_POLL_MS = 4000;

/**
 * Disconnects the profiles of `asked` (the list as it was when the service was asked) whose
 * session is not live. A profile connected or changed since is not judged by an older answer:
 * a connect that ended while the poll was under way is missing from it.
 */
export function applyLiveSessions(liveIds: string[], asked: ConnectionProfile[]): void {
  const live = new Set(liveIds);
  const unchanged = new Set(asked);
  setProfileStatus("disconnected", (profile) => unchanged.has(profile) && !live.has(profile.id));
}

/** Polls at once and then every 4000 ms; failures are silent. Returns the stop function. */
export function startSessionPoll(): () => void {
  let stopped = false;
  const poll = async () => {
    const asked = connections.value;
    let liveIds: string[] | null;
    try {
      liveIds = await api.getSessions();
    } catch {
      return;
    }
    if (!stopped) applyLiveSessions(liveIds ?? [], asked);
  };
  void poll();
  const timer = setInterval(() => void poll(), SESSION_POLL_MS);
  return () => {
    stopped = true;
    clearInterval(timer);
  };
}
