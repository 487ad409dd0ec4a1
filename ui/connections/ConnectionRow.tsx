import { ChevronDown, ChevronRight, DatabaseBackup, KeyRound, Server } from "lucide-preact";
import type { JSX } from "preact";
import { Marked } from "../tree/Marked";
import { CutText } from "../workspace/frame/CutText";
import type { ConnectionProfile } from "../workspace/records";
import { clickConnection } from "./connect";
import { keyButtonState, openConnectionMenu } from "./profileActions";
import { openConnectDialog, passwordStatus, passwordStoreFailure } from "./state";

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
        title={connected ? "Desplegar o contraer conexión" : "Conectar; solicitar contraseña si hace falta"}
        onClick={() => clickConnection(profile)}
      >
        {expanded ? <ChevronDown size={14} /> : <ChevronRight size={14} />}
        {profile.kind === "sqlite" ? <DatabaseBackup size={16} /> : <Server size={16} />}
        <CutText class="tree-row-name" text={profile.name}>
          <Marked text={profile.name} query={query} />
        </CutText>
        <span class="status-dot" />
      </button>
      <button
        type="button"
        class={`connect-button ${key.class}`}
        title={key.title}
        aria-label={`Conectar ${profile.name}`}
        onClick={() => openConnectDialog(profile)}
      >
        <KeyRound size={14} />
      </button>
    </div>
  );
}
