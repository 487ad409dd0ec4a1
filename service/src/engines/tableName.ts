import { invalid } from "../errors";

const TABLE_NAME = /^[A-Za-z_][A-Za-z0-9_]*$/;

/** A new table's name must read the same unquoted in every dialect. */
export function checkNewTableName(name: string): void {
  if (!TABLE_NAME.test(name)) {
    throw invalid("Usa letras, números y guion bajo; el nombre debe comenzar con una letra o guion bajo.");
  }
}
