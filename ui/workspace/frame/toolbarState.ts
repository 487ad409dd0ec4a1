// When the toolbar's document actions are enabled, and the Backup button's tooltip.

import { computed } from "@preact/signals";
import { backupInProgress } from "../../backups/state";
import { activeQueryProfile, queryRunning } from "../../queries/state";
import { selectedDatabase, viewMode } from "../state";

/** A query tab is shown and has a profile; a database is not required. */
const queryWithProfile = computed(() => viewMode.value === "query" && activeQueryProfile.value !== null);

export const canRunQuery = computed(() => queryWithProfile.value && !queryRunning.value);

export const canSaveQuery = queryWithProfile;

export const canBackup = computed(
  () => selectedDatabase.value?.profile.status === "connected" && backupInProgress.value === null,
);

export const backupTitle = computed(() => {
  const selected = selectedDatabase.value;
  if (!selected) return "Selecciona una base de datos";
  if (selected.profile.status === "connected") return `Crear backup de ${selected.database}`;
  return "Conecta la base seleccionada para generar el backup";
});
