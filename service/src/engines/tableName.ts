import { invalid } from "../errors";

const TABLE_NAME = /^[A-Za-z_][A-Za-z0-9_]*$/;

/** A new table's name must read the same unquoted in every dialect, and fit the engine's
 *  limit (`maxLength` characters, bytes too since the name is ASCII): a server would cut a
 *  longer one and create the table under another name. */
export function checkNewTableName(name: string, maxLength = Number.POSITIVE_INFINITY): void {
  if (!TABLE_NAME.test(name)) {
    throw invalid("Usa letras, números y guion bajo; el nombre debe comenzar con una letra o guion bajo.");
  }
  if (name.length > maxLength) {
    throw invalid(`El nombre puede tener como máximo ${maxLength} caracteres; este tiene ${name.length}.`);
  }
}
