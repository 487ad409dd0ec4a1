// Reads the table names and columns of the shown tab's database for the editor's completion,
// whenever the tab's profile, database or the profile's status change.

import { computed, effect, untracked } from "@preact/signals";
import { loadColumns, loadTableNames } from "../schema/state";
import { activeQueryProfile, activeQueryTab } from "./state";

/**
 * The profile and database to prefetch, while the profile is connected; as text, so that edits
 * of the tab's SQL leave it equal and ask for nothing.
 */
const target = computed(() => {
  const database = activeQueryTab.value?.database;
  const profile = activeQueryProfile.value;
  return profile?.status === "connected" && database ? JSON.stringify([profile.id, database]) : null;
});

/** Runs for the workspace's life; a failed read is asked for again at the next change. */
export function watchSchemaPrefetch(): () => void {
  return effect(() => {
    const wanted = target.value;
    if (!wanted) return;
    const [connectionId, database] = JSON.parse(wanted) as [string, string];
    // The loads read the caches: that must not make this effect run again when they change.
    untracked(() => {
      void loadTableNames(connectionId, database);
      void loadColumns(connectionId, database);
    });
  });
}
