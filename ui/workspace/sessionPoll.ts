// Learning which sessions the service dropped: a profile shown connected whose
// session is gone becomes disconnected. The poll never marks a profile connected.

import * as api from "../service/api";
import { setProfileStatus } from "../connections/state";

export const SESSION_POLL_MS = 4000;

export function applyLiveSessions(liveIds: string[]): void {
  const live = new Set(liveIds);
  setProfileStatus("disconnected", (profile) => !live.has(profile.id));
}

/** Polls at once and then every 4000 ms; failures are silent. Returns the stop function. */
export function startSessionPoll(): () => void {
  let stopped = false;
  const poll = async () => {
    let liveIds: string[] | null;
    try {
      liveIds = await api.getSessions();
    } catch {
      return;
    }
    if (!stopped) applyLiveSessions(liveIds ?? []);
  };
  void poll();
  const timer = setInterval(() => void poll(), SESSION_POLL_MS);
  return () => {
    stopped = true;
    clearInterval(timer);
  };
}
