// The refresh command, run by the toolbar's "Refrescar" and the table toolbar's "Actualizar":
// the table page last opened is read again, or else the selected profile connected again.

import { connectProfile } from "../connections/connect";
import { forgetTableNames } from "../schema/state";
import { failureMessage } from "../service/errors";
import { profileOf, reloadTablePage, tableRequest } from "../tables/state";
import { rereadOpenTableSections } from "../tree/state";
import { selectedProfile, showError } from "../workspace/state";
import { readOnly, stateItem } from "../workspace/stateItem";

const state = {
  /** The command is running. */
  refreshing: stateItem<boolean>(() => false),
};

export const refreshing = readOnly(state.refreshing);

/** The spinning icon of the refresh command shows at least this long. */
const REFRESH_SPIN_MS = 350;

/**
 * Reloads the table last opened when its profile is connected; with no table, reconnects the
 * selected profile and drops its table lists.
 */
export async function refresh(): Promise<void> {
  if (refreshing.value) return;
  state.refreshing.value = true;
  try {
    const request = tableRequest.value;
    if (request) {
      if (profileOf(request)?.status === "connected") await reloadTablePage();
    } else {
      const profile = selectedProfile.value;
      if (profile) {
        try {
          await connectProfile(profile, "", false);
          forgetTableNames(profile.id);
          rereadOpenTableSections(profile);
        } catch (error) {
          showError(failureMessage(error, "No se pudo refrescar."));
        }
      }
    }
  } finally {
    setTimeout(() => (state.refreshing.value = false), REFRESH_SPIN_MS);
  }
}
