// What the toolbar's buttons show of the features' state: when each is enabled, the Backup
// button's tooltip, and the refresh command running. The toolbar reads them here only.

import { computed } from "@preact/signals";
import { backupInProgress } from "../../backups/state";
import { activeQueryProfile, queryRunning } from "../../queries/state";
import { refreshing } from "../../refresh/state";
import { selectedDatabase, viewMode } from "../state";

/** A query tab is shown and has a profile; a database is not required. */
const queryWithProfile = computed(() => viewMode.value === "query" && activeQueryProfile.value !== null);

export const canRunQuery = computed(() => queryWithProfile.value && !queryRunning.value);

export const canCancelQuery = queryRunning;

export const canSaveQuery = queryWithProfile;

export const canBackup = computed(
  () => selectedDatabase.value?.profile.status === "connected" && backupInProgress.value === null,
);

/** Refrescar spins, and waits, while the command runs. */
export const refreshRunning = refreshing;

export const backupTitle = computed(() => {
  const selected = selectedDatabase.value;
  if (!selected) return "Selecciona una base de datos";
  if (selected.profile.status === "connected") return `Crear backup de ${selected.database}`;
  return "Conecta la base seleccionada para generar el backup";
});
