// The two commands that open a query tab for what the user is looking at: the toolbar's
// "Nueva Query" and the tab strip's "+".

import { tableRequest } from "../tables/state";
import { selectedProfile } from "../workspace/state";
import { activeQueryProfile, activeQueryTab, firstDatabase, openQueryTab } from "./state";

/**
 * "Nueva Query": the selected profile, else the shown tab's; the database of the table page
 * last shown, else the shown tab's when it is on that profile, else the profile's first.
 */
export function newQueryFromToolbar(): void {
  const current = activeQueryTab.value;
  const profile = selectedProfile.value ?? activeQueryProfile.value;
  const database =
    tableRequest.value?.database ||
    (profile && current?.connectionId === profile.id ? current.database : null) ||
    firstDatabase(profile?.id);
  openQueryTab(profile, database);
}

/** The "+" entry: the selected profile and its first database. */
export function newQueryTab(): void {
  const profile = selectedProfile.value;
  if (profile) openQueryTab(profile, firstDatabase(profile.id));
  else openQueryTab();
}
