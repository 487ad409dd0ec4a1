// How a PostgreSQL error reads for the user: the server's message, then what else it said.

/** The parts of the server's error report that the user is shown. */
export interface PostgresReport {
  message: string;
  detail?: string;
  hint?: string;
  /** Where the server stopped reading the text it was sent: 1-based, in characters. */
  position?: string;
}

/** The message, then on their own lines the server's detail and hint when it sent them, and,
 *  when `typed` is the text the server was sent as the user wrote it, the line and column of
 *  the position. A position in a text the service wrote would tell the user nothing. */
export function postgresErrorText(report: PostgresReport, typed?: string): string {
  const lines = [report.message];
  if (report.detail) lines.push(`Detalle: ${report.detail}`);
  if (report.hint) lines.push(`Sugerencia: ${report.hint}`);
  const position = Number(report.position);
  if (typed !== undefined && Number.isInteger(position) && position > 0) {
    const { line, column } = lineAndColumn(typed, position);
    lines.push(`Posición: línea ${line}, columna ${column}`);
  }
  return lines.join("\n");
}

/** Line and column (1-based) of the character at `position`, counted as the server counts:
 *  in characters, not UTF-16 units. */
function lineAndColumn(text: string, position: number): { line: number; column: number } {
  const before = Array.from(text).slice(0, position - 1);
  const lastBreak = before.lastIndexOf("\n");
  return { line: before.filter((c) => c === "\n").length + 1, column: before.length - lastBreak };
}
