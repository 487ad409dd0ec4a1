import { ChevronDown, ChevronRight, DatabaseBackup, KeyRound, Server } from "lucide-preact";
import type { JSX } from "preact";
import { Marked } from "../tree/Marked";
import { CutText } from "../workspace/frame/CutText";
import type { ConnectionProfile } from "../workspace/records";
import { clickConnection } from "./connect";
import { keyButtonState, openConnectionMenu } from "./profileActions";
import { connectionMenu, openConnectDialog, passwordStatus, passwordStoreFailure } from "./state";

interface ConnectionRowProps {
  profile: ConnectionProfile;
  selected: boolean;
  expanded: boolean;
  /** The sidebar search, folded, to mark in the name. */
  query?: string;
}

export function ConnectionRow({ profile, selected, expanded, query }: ConnectionRowProps) {
  const connected = profile.status === "connected";
  const key = keyButtonState(profile, passwordStatus.value, passwordStoreFailure.value);
  // The row's menu opens under the pointer, where a tooltip of the row would cover it.
  const menuOpen = connectionMenu.value?.profile.id === profile.id;
  const tooltip = (text: string) => (menuOpen ? undefined : text);
  const openMenu = (event: JSX.TargetedMouseEvent<HTMLElement>) => {
    event.preventDefault();
    openConnectionMenu(profile, event.clientX, event.clientY);
  };
  return (
    <div class={`connection-row ${profile.status}${selected ? " selected" : ""}`} onContextMenu={openMenu}>
      <button
        type="button"
        class="tree-row"
        aria-expanded={expanded}
        aria-current={selected || undefined}
        title={tooltip(connected ? "Desplegar o contraer conexión" : "Conectar; solicitar contraseña si hace falta")}
        onClick={() => clickConnection(profile)}
      >
        {expanded ? <ChevronDown size={14} /> : <ChevronRight size={14} />}
        {profile.kind === "sqlite" ? <DatabaseBackup size={16} /> : <Server size={16} />}
        <CutText class="tree-row-name" text={profile.name} tooltip={!menuOpen}>
          <Marked text={profile.name} query={query} />
        </CutText>
        <span class="status-dot" />
      </button>
      <button
        type="button"
        class={`connect-button ${key.class}`}
        title={tooltip(key.title)}
        aria-label={`Conectar ${profile.name}`}
        onClick={() => openConnectDialog(profile)}
      >
        <KeyRound size={14} />
      </button>
    </div>
  );
}
