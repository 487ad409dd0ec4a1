// Reads the table names and columns of the shown tab's database for the editor's completion,
// whenever the tab's profile, database or the profile's status change, or its names are dropped.

import { computed, effect, untracked } from "@preact/signals";
import { loadColumns, loadTableNames, tablesByDatabase } from "../schema/state";
import { databaseKey } from "../workspace/keys";
import { activeQueryProfile, activeQueryTab } from "./state";

/**
 * The profile and database to prefetch, while the profile is connected, and whether its table
 * names are held (a refresh drops them: they are read again); as text, so that edits of the
 * tab's SQL leave it equal and ask for nothing.
 */
const target = computed(() => {
  const database = activeQueryTab.value?.database;
  const profile = activeQueryProfile.value;
  if (profile?.status !== "connected" || !database) return null;
  return JSON.stringify([profile.id, database, databaseKey(profile.id, database) in tablesByDatabase.value]);
});

/** Runs for the workspace's life; a failed read is asked for again at the next change. */
export function watchSchemaPrefetch(): () => void {
  return effect(() => {
    const wanted = target.value;
    if (!wanted) return;
    const [connectionId, database] = JSON.parse(wanted) as [string, string, boolean];
    // The loads read the caches: that must not make this effect run again when they change.
    untracked(() => {
      void loadTableNames(connectionId, database);
      void loadColumns(connectionId, database);
    });
  });
}
