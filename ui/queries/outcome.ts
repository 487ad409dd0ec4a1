// The texts that report a run: the outcome message, the results pane's status text, the
// operation card's count and the history line. Counts use the locale's digit grouping; the
// duration stays a plain number.

import type { HistoryEntry, ResultSet } from "../workspace/records";

const count = (n: number) => n.toLocaleString();
/** Both words of a phrase take "s" unless the count is exactly 1. */
const plural = (n: number) => (n === 1 ? "" : "s");

/** "{n} fila{s} afectada{s}" */
export function affectedRowsText(n: number): string {
  return `${count(n)} fila${plural(n)} afectada${plural(n)}`;
}

/** The message of a successful run: rows obtained when the reply has columns, else rows affected. */
export function outcomeText(result: ResultSet): string {
  const done = "Consulta completada correctamente";
  if (result.columns.length > 0) {
    const n = result.rows.length;
    return `${done}: ${count(n)} fila${plural(n)} obtenida${plural(n)} en ${result.durationMs} ms.`;
  }
  return `${done}: ${affectedRowsText(result.affectedRows ?? 0)} en ${result.durationMs} ms.`;
}

/** The text of "Mensajes": a run's outcome, then what the database server said during the run. */
export function withServerMessages(text: string, messages: readonly string[] = []): string {
  return messages.length === 0 ? text : `${text}\n\nMensajes del servidor:\n${messages.join("\n")}`;
}

/** The right end of the results tab bar; always in the plural. */
export function resultStatusText(result: ResultSet | null): string {
  if (!result) return "Lista para ejecutar";
  if (result.columns.length > 0) return `${count(result.rows.length)} filas · ${result.durationMs} ms`;
  return `${count(result.affectedRows ?? 0)} filas afectadas · ${result.durationMs} ms`;
}

/** The outcome half of a history card's second line. */
export function historyOutcomeText(entry: HistoryEntry): string {
  if (entry.status === "error") return "Error";
  if (entry.rows > 0) return `${count(entry.rows)} filas · ${entry.durationMs} ms`;
  return `${count(entry.affectedRows)} afectadas · ${entry.durationMs} ms`;
}

/** The execution date and time in the "es-MX" form. */
export function historyDateText(entry: HistoryEntry): string {
  return new Date(entry.executedAt).toLocaleString("es-MX");
}

/** Past this length a statement is cut in the name of the button that reopens it. */
const NAMED_SQL_LENGTH = 80;

/** The name that the history card's button gives screen readers: which statement it reopens
 *  (its start, when long) and when that ran, so that the cards' buttons are told apart. */
export function historyOpenName(entry: HistoryEntry): string {
  const sql = entry.sql.replace(/\s+/g, " ").trim();
  const named = sql.length > NAMED_SQL_LENGTH ? `${sql.slice(0, NAMED_SQL_LENGTH - 1)}…` : sql;
  return `Abrir en nueva pestaña: ${named} (${historyDateText(entry)})`;
}
