// Running the shown query tab on its profile and database, and stopping the run.

import * as api from "../service/api";
import { failureMessage, QueryRunError, ReplyError } from "../service/errors";
import type { QueryReply } from "../../contract/wire";
import type { HistoryEntry, ResultSet } from "../workspace/records";
import { connections } from "../connections/state";
import { closeErrorToast, showError } from "../workspace/state";
import { rereadSchema } from "../schema/state";
import { outcomeText, withServerMessages } from "./outcome";
import { activeQueryTab, isUnderWay, latestRun, runFailed, runStarted, runSucceeded } from "./state";

export const NO_QUERY_TAB = "Selecciona una base y abre una nueva consulta.";
export const NOT_CONNECTED = "Conecta primero al servidor.";
export const QUERY_FAILED = "La consulta falló.";
export const CANCEL_FAILED = "No se pudo cancelar la consulta.";

export function queryResult(reply: QueryReply): ResultSet {
  return {
    columns: reply.columns.map((column) => column.name),
    columnTypes: Object.fromEntries(reply.columns.map((column) => [column.name, column.type])),
    rows: reply.rows,
    durationMs: reply.durationMs,
    affectedRows: reply.affectedRows,
  };
}

/**
 * Runs the shown tab's SQL. The tab's key, SQL, database and profile are taken when the run
 * starts: the user may switch or close tabs while it runs.
 */
export async function runQuery(): Promise<void> {
  const tab = activeQueryTab.value;
  if (!tab?.connectionId) {
    showError(NO_QUERY_TAB);
    return;
  }
  const profile = connections.value.find((each) => each.id === tab.connectionId);
  if (profile?.status !== "connected") {
    showError(NOT_CONNECTED);
    return;
  }
  const { key, sql, database } = tab;
  closeErrorToast();
  const run = runStarted(key, profile.id);
  const entry = {
    id: crypto.randomUUID(),
    sql,
    connectionId: profile.id,
    connectionName: profile.name,
    database: database ?? "",
    executedAt: new Date().toISOString(),
  };
  let reply: QueryReply;
  try {
    reply = await api.runQuery(profile.id, sql, database);
  } catch (error) {
    // The toast tells the failure alone; "Mensajes" and the history add what the server said.
    const failure = failureMessage(error, QUERY_FAILED);
    showError(failure);
    const said = error instanceof QueryRunError ? error.serverMessages : [];
    const message = withServerMessages(failure, said);
    runFailed(
      run,
      key,
      { ...entry, durationMs: 0, rows: 0, affectedRows: 0, status: "error", message },
      said.length > 0,
    );
    return;
  } finally {
    // Tables may have been made, dropped or reshaped, also by a run that failed part-way.
    if (database && mayChangeSchema(sql)) rereadSchema(profile.id, database);
  }
  const result = queryResult(reply);
  const success: HistoryEntry = {
    ...entry,
    durationMs: result.durationMs,
    rows: result.rows.length,
    affectedRows: result.affectedRows ?? 0,
    status: "success",
    message: withServerMessages(outcomeText(result), reply.messages),
  };
  runSucceeded(run, key, result, success, (reply.messages?.length ?? 0) > 0);
}

/** Whether the text may create, drop, rename or reshape a table: the tree and the completion
 *  then read the database's tables again. A word in a comment or a string only costs a read. */
function mayChangeSchema(sql: string): boolean {
  return /\b(create|drop|alter|rename)\b/i.test(sql);
}

/** Between two asks to stop a statement that has not reached the server yet. */
const CANCEL_RETRY_MS = 150;

/** Stop and "Cancelar": the run then fails like any other, with the service's text. */
export async function cancelQuery(): Promise<void> {
  // The run itself, not its profile: a run started on the profile after this one has ended is
  // not the one the user stopped.
  const run = latestRun();
  while (run && isUnderWay(run)) {
    try {
      await api.cancelQuery(run.connectionId);
      return;
    } catch (error) {
      // Nothing runs yet when Stop comes right after Run: ask again while the run lasts.
      const early = error instanceof ReplyError && error.status === 409;
      if (!early) {
        // A run that ended meanwhile had nothing left to stop.
        if (isUnderWay(run)) showError(failureMessage(error, CANCEL_FAILED));
        return;
      }
      await new Promise((resolve) => setTimeout(resolve, CANCEL_RETRY_MS));
    }
  }
}
