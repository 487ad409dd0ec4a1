import { CirclePlay, DatabaseBackup, Plus, RefreshCw, Save, Square } from "lucide-preact";
import { openNewConnection } from "../../connections/state";
import { queryRunning } from "../../queries/state";
import { refreshing } from "../../tables/state";
import { selectedDatabase } from "../state";
import type { FrameActions } from "./slots";
import { backupTitle, canBackup, canRunQuery, canSaveQuery } from "./toolbarState";

export function Toolbar({ actions }: { actions: FrameActions }) {
  const openBackup = () => {
    const selected = selectedDatabase.value;
    if (selected) actions.openBackupDialog(selected);
  };
  return (
    <header class="toolbar">
      <div class="brand">
        <img src="/tolvanex-systems-logo.png" alt="Tolvanex Systems" />
        <span class="brand-mark">DB</span>
      </div>
      <button type="button" class="primary" onClick={openNewConnection}>
        <Plus size={16} />
        Nueva conexión
      </button>
      <button type="button" class="query-button" onClick={actions.newQueryFromToolbar}>
        <CirclePlay size={16} />
        Nueva Query
      </button>
      <span class="divider" />
      <button type="button" disabled={!canRunQuery.value} onClick={actions.runQuery}>
        <CirclePlay size={17} />
        Ejecutar
      </button>
      <button type="button" disabled={!queryRunning.value} onClick={actions.cancelQuery}>
        <Square size={15} />
        Cancelar
      </button>
      <button type="button" disabled={!canSaveQuery.value} onClick={actions.openSaveQueryDialog}>
        <Save size={16} />
        Guardar query
      </button>
      <button
        type="button"
        class="backup-toolbar-button"
        title={backupTitle.value}
        disabled={!canBackup.value}
        onClick={openBackup}
      >
        <DatabaseBackup size={16} />
        Backup
      </button>
      <button
        type="button"
        class={refreshing.value ? "refreshing" : undefined}
        disabled={refreshing.value}
        onClick={actions.refresh}
      >
        <RefreshCw size={16} />
        Refrescar
      </button>
    </header>
  );
}
