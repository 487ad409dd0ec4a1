import { Check, CircleAlert, CirclePlay, Trash2 } from "lucide-preact";
import { useRef } from "preact/hooks";
import type { ResultSet, ResultsPaneTab } from "../workspace/records";
import { connections } from "../connections/state";
import { ResultGrid } from "../results/ResultGrid";
import { currentResult } from "../results/state";
import { activeTableLabel, documentLoading } from "../tables/state";
import { Command, useNarrowerThan } from "../workspace/frame/Command";
import { CutText } from "../workspace/frame/CutText";
import { platformTexts } from "../workspace/platform";
import { selectedConnectionId } from "../workspace/state";
import { affectedRowsText, historyDateText, historyOpenName, historyOutcomeText, resultStatusText } from "./outcome";
import {
  clearHistory,
  executionMessage,
  history,
  openQueryTab,
  resultsPaneTab,
  RUNNING_MESSAGE,
  selectResultsPaneTab,
  serverMessagesMarked,
} from "./state";

const SERVER_SPOKE = "El servidor envió mensajes en la última ejecución";

const paneTabs: Array<[ResultsPaneTab, string]> = [
  ["results", "Resultados"],
  ["messages", "Mensajes"],
  ["history", "Historial"],
];

/** The row above the results: the three pane tabs and the status of the result on screen.
 *  "Mensajes" carries a dot when the server's messages of the last run are out of sight. */
export function ResultsTabBar() {
  return (
    <div class="result-tabs" role="tablist" aria-label="Panel de resultados">
      {paneTabs.map(([tab, label]) => {
        const marked = tab === "messages" && serverMessagesMarked.value;
        return (
          <button
            key={tab}
            type="button"
            role="tab"
            aria-selected={resultsPaneTab.value === tab}
            class={resultsPaneTab.value === tab ? "active" : undefined}
            title={marked ? SERVER_SPOKE : undefined}
            onClick={() => selectResultsPaneTab(tab)}
          >
            {label}
            {marked && <span class="server-mark" aria-hidden="true" />}
          </button>
        );
      })}
      <span class="result-status">{resultStatusText(currentResult.value)}</span>
    </div>
  );
}

/** A statement without columns: its affected rows, or a warning that nothing matched. */
function OperationCard({ result }: { result: ResultSet }) {
  const affected = result.affectedRows ?? 0;
  const changed = affected > 0;
  return (
    <div class={`query-operation-result ${changed ? "success" : "warning"}`}>
      <div class="operation-icon">{changed ? <Check size={28} /> : <CircleAlert size={28} />}</div>
      <div>
        <h3>{changed ? "Consulta ejecutada correctamente" : "Consulta ejecutada sin cambios"}</h3>
        <div class="operation-count">{affectedRowsText(affected)}</div>
        <p>
          {changed
            ? `La operación terminó en ${result.durationMs} ms.`
            : "Ningún registro coincidió con las condiciones. Revisa los valores de WHERE."}
        </p>
      </div>
    </div>
  );
}

function ResultsView() {
  const result = currentResult.value;
  return (
    <>
      {result && result.columns.length === 0 && <OperationCard result={result} />}
      {selectedConnectionId.value !== null && !result && !documentLoading.value && (
        <div class="empty">
          <CirclePlay size={36} />
          <h2>Ejecuta tu primera consulta</h2>
          <p>Usa {platformTexts.runKeys} para ejecutar la sentencia actual.</p>
        </div>
      )}
      <ResultGrid result={result} widthLabel={activeTableLabel.value} />
    </>
  );
}

function MessagesView() {
  const text = executionMessage.value;
  const failed = text.startsWith("Error:");
  // A tab reads "Ejecutando consulta…" exactly while its own run is under way.
  const heading = failed ? "Error de ejecución" : text === RUNNING_MESSAGE ? "Ejecutando" : "Mensaje de ejecución";
  return (
    <div class={`query-message ${failed ? "error" : "success"}`}>
      <h3>{heading}</h3>
      <pre>{text}</pre>
    </div>
  );
}

// Narrower than this, the SQL column (at least 260 px) leaves the cards' button too little room
// for its label (the list is 1180 px wide in a 1440 px window, 640 px in the smallest), so it
// shows its icon alone, with the label as tooltip.
const FULL_LABELS_WIDTH = 720;

function HistoryView() {
  const list = useRef<HTMLDivElement>(null);
  const narrow = useNarrowerThan(list, FULL_LABELS_WIDTH);
  const entries = history.value;
  return (
    <div class="query-history" ref={list}>
      <div class="history-header">
        <strong>Historial de consultas</strong>
        <span>{entries.length.toLocaleString()} ejecuciones conservadas</span>
        <button type="button" disabled={entries.length === 0} onClick={clearHistory}>
          <Trash2 size={14} />
          Limpiar historial
        </button>
      </div>
      {entries.length === 0 ? (
        <div class="empty">
          <CirclePlay size={34} />
          <h2>No hay consultas en el historial</h2>
        </div>
      ) : (
        entries.map((entry) => (
          <div key={entry.id} class={`history-entry ${entry.status}`}>
            <div class="history-meta">
              <CutText class="history-where" text={`${entry.connectionName} · ${entry.database || "Sin base"}`} />
              {/* When the line is too long for its column, the outcome goes under the date whole. */}
              <div class="history-when">
                <span>{`${historyDateText(entry)} ·`}</span> <span>{historyOutcomeText(entry)}</span>
              </div>
            </div>
            <CutText class="history-sql mono" text={entry.sql}>
              {entry.sql.replace(/\r?\n/g, " ")}
            </CutText>
            <Command
              icon={<CirclePlay size={14} />}
              label="Abrir en nueva pestaña"
              name={historyOpenName(entry)}
              narrow={narrow}
              disabled={false}
              onClick={() =>
                openQueryTab(
                  connections.value.find((profile) => profile.id === entry.connectionId),
                  entry.database,
                  entry.sql,
                )
              }
            />
          </div>
        ))
      )}
    </div>
  );
}

/** The body under the results tab bar, by the pane tab chosen. */
export function ResultsBody() {
  const tab = resultsPaneTab.value;
  if (tab === "messages") return <MessagesView />;
  if (tab === "history") return <HistoryView />;
  return <ResultsView />;
}
