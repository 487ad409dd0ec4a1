import { effect } from "@preact/signals";
import { CirclePlay, Database, Server, Square } from "lucide-preact";
import { useEffect, useRef } from "preact/hooks";
import { connections, databasesByConnection } from "../connections/state";
import { platformTexts } from "../workspace/platform";
import type { QueryTab } from "../workspace/records";
import { completionSchema, editorDialect } from "./completion";
import type { SqlEditor } from "./editor/sqlEditor";
import { cancelQuery, runQuery } from "./run";
import { handleEditorShortcut } from "./shortcuts";
import {
  activeQueryProfile,
  activeQueryTab,
  chooseTabDatabase,
  chooseTabProfile,
  editorFocusRequests,
  queryRunning,
  queryTabs,
  runsStarted,
  setTabSql,
} from "./state";

/**
 * The profile's databases, led by the tab's own when the list lacks it (dropped or renamed
 * since the list was read, or not read yet): the select always names where Run goes.
 */
function databaseChoices(tab: QueryTab): string[] {
  const listed = tab.connectionId ? (databasesByConnection.value[tab.connectionId] ?? []) : [];
  return tab.database && !listed.includes(tab.database) ? [tab.database, ...listed] : listed;
}

function ContextBar() {
  const tab = activeQueryTab.value;
  if (!tab) return null;
  // A tab whose profile was deleted reads as one without profile, as the toolbar treats it.
  const profileId = activeQueryProfile.value?.id;
  const databases = databaseChoices(tab);
  const running = queryRunning.value;
  return (
    <div class="query-context-bar">
      <label class="context-select">
        <Server size={15} />
        <select
          aria-label="Conexión"
          value={profileId ?? ""}
          onChange={(event) => chooseTabProfile(event.currentTarget.value)}
        >
          <option value="">Selecciona conexión</option>
          {connections.value.map((profile) => (
            <option key={profile.id} value={profile.id}>
              {profile.name}
            </option>
          ))}
        </select>
      </label>
      <label class="context-select">
        <Database size={15} />
        <select
          aria-label="Base de datos"
          value={tab.database ?? ""}
          disabled={!profileId}
          onChange={(event) => chooseTabDatabase(event.currentTarget.value)}
        >
          <option value="">Selecciona base</option>
          {databases.map((name) => (
            <option key={name} value={name}>
              {name}
            </option>
          ))}
        </select>
      </label>
      <button
        type="button"
        class="run-inline"
        disabled={!profileId || !tab.database || running}
        onClick={() => void runQuery()}
      >
        <CirclePlay size={16} />
        {running ? "Ejecutando…" : "Run"}
      </button>
      <button type="button" class="stop-inline" disabled={!running} onClick={() => void cancelQuery()}>
        <Square size={14} />
        Stop
      </button>
      <span class="context-hint">{platformTexts.runKeys} para ejecutar</span>
    </div>
  );
}

/** The focus requests the editor has answered, across its remounts. */
let focusRequestsHandled = 0;

/** The editor arrives in its own chunk; until then its area is empty. */
function EditorArea() {
  const host = useRef<HTMLDivElement>(null);
  useEffect(() => {
    let editor: SqlEditor | null = null;
    let stopSync: (() => void) | null = null;
    let gone = false;
    void import("./editor/sqlEditor").then(({ createSqlEditor }) => {
      if (gone || !host.current) return;
      const created = createSqlEditor(host.current, setTabSql);
      editor = created;
      const stops = [
        effect(() => created.setLanguage(editorDialect.value, completionSchema.value)),
        effect(() => {
          const tab = activeQueryTab.value;
          if (!tab) return;
          created.show(tab.key, tab.sql);
          // A tab just opened or picked is typed into at once; the window's start takes no focus.
          if (editorFocusRequests.value !== focusRequestsHandled) {
            focusRequestsHandled = editorFocusRequests.value;
            created.focus();
          }
        }),
        effect(() => created.keepOnly(queryTabs.value.map((tab) => tab.key))),
        // Running ends the typing: the list would otherwise stay open until the next key.
        effect(() => {
          if (runsStarted.value) created.closeCompletion();
        }),
      ];
      stopSync = () => {
        for (const stop of stops) stop();
      };
    });
    return () => {
      gone = true;
      stopSync?.();
      editor?.destroy();
    };
  }, []);
  return <div class="code-editor-wrap" ref={host} onKeyDownCapture={handleEditorShortcut} />;
}

/** The shown query tab: its context bar over its SQL editor. */
export function EditorPane() {
  return (
    <div class="query-editor">
      <ContextBar />
      <EditorArea />
    </div>
  );
}
