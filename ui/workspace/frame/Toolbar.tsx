import { CirclePlay, DatabaseBackup, Plus, RefreshCw, Save, Square } from "lucide-preact";
import { useEffect, useState } from "preact/hooks";
import { selectedDatabase } from "../state";
import { Command } from "./Command";
import type { FrameActions } from "./slots";
import { backupTitle, canBackup, canCancelQuery, canRunQuery, canSaveQuery, refreshRunning } from "./toolbarState";

// Below this width (the minimum window is 900 px) the command buttons' labels would push the last
// buttons out of the window, so they show their icons with the label as tooltip instead.
const narrowWindow = "(max-width: 1130px)";

function useNarrowWindow(): boolean {
  const [narrow, setNarrow] = useState(() => matchMedia(narrowWindow).matches);
  useEffect(() => {
    const query = matchMedia(narrowWindow);
    const changed = () => setNarrow(query.matches);
    query.addEventListener("change", changed);
    return () => query.removeEventListener("change", changed);
  }, []);
  return narrow;
}

export function Toolbar({ actions }: { actions: FrameActions }) {
  const narrow = useNarrowWindow();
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
      <button type="button" class="primary" onClick={actions.newConnection}>
        <Plus size={16} />
        Nueva conexión
      </button>
      <button type="button" class="query-button" onClick={actions.newQueryFromToolbar}>
        <CirclePlay size={16} />
        Nueva Query
      </button>
      <span class="divider" />
      <Command
        icon={<CirclePlay size={17} />}
        label="Ejecutar"
        narrow={narrow}
        disabled={!canRunQuery.value}
        onClick={actions.runQuery}
      />
      <Command
        icon={<Square size={15} />}
        label="Cancelar"
        narrow={narrow}
        disabled={!canCancelQuery.value}
        onClick={actions.cancelQuery}
      />
      <Command
        icon={<Save size={16} />}
        label="Guardar query"
        narrow={narrow}
        disabled={!canSaveQuery.value}
        onClick={actions.openSaveQueryDialog}
      />
      <Command
        icon={<DatabaseBackup size={16} />}
        label="Backup"
        narrow={narrow}
        class="backup-toolbar-button"
        title={backupTitle.value}
        disabled={!canBackup.value}
        onClick={openBackup}
      />
      <Command
        icon={<RefreshCw size={16} />}
        label="Refrescar"
        narrow={narrow}
        class={refreshRunning.value ? "refreshing" : undefined}
        disabled={refreshRunning.value}
        onClick={actions.refresh}
      />
    </header>
  );
}
