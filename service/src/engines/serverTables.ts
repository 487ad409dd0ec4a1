// Rules for table pages and one-row changes, so that the engines check requests and word their
// failures the same way. The value rules need the column facts that the server engines read.
import { conflict, invalid, notFound } from "../errors";
import type { Cell, ColumnInfo } from "./engine";

/** A table column as the network engines read it from their catalogs. */
export interface TableColumn extends ColumnInfo {
  /** True for character types, where an empty text is a value of its own. */
  textual: boolean;
  /** True for binary types, whose cells travel as "0x…" hex text. */
  binary: boolean;
}

/** Tables at most this large (bytes of data) get an exact row count in the tables overview;
 *  bigger ones show the server's estimate, which is instant. */
export const EXACT_COUNT_MAX_BYTES = 8 * 1024 * 1024;

export function requireTableColumns<C>(columns: C[], table: string): C[] {
  if (columns.length === 0) throw notFound(`No existe la tabla ${table}.`);
  return columns;
}

export function requireColumns(columns: readonly { name: string }[], names: string[], table: string): void {
  const missing = names.find((n) => !columns.some((c) => c.name === n));
  if (missing !== undefined) throw invalid(`La columna ${missing} no existe en la tabla ${table}.`);
}

/** A column already checked to be in `columns`. */
export function columnNamed(columns: TableColumn[], name: string): TableColumn {
  return columns.find((c) => c.name === name)!;
}

/** The key names of a row change: exactly the table's primary key, since anything less could
 *  match several rows. */
export function requireKeys(primaryKeys: string[], keys: Record<string, Cell>): string[] {
  if (primaryKeys.length === 0) {
    throw invalid("Esta tabla no tiene clave primaria y no puede editarse de forma segura.");
  }
  const names = Object.keys(keys);
  if (names.length !== primaryKeys.length || !primaryKeys.every((k) => names.includes(k))) {
    throw invalid(`La clave del registro debe indicar exactamente: ${primaryKeys.join(", ")}.`);
  }
  return primaryKeys;
}

export function requireChanges(changes: Record<string, string>): string[] {
  const names = Object.keys(changes);
  if (names.length === 0) throw invalid("No hay cambios que guardar.");
  return names;
}

/** A change or a key must touch exactly one row; the caller rolls back otherwise. */
export function checkOneRow(count: number): void {
  if (count === 0) throw conflict("No se encontró el registro; puede que haya cambiado o se haya eliminado.");
  if (count > 1) throw conflict(`La clave indicada coincide con ${count} registros; no se modificó ninguno.`);
}

/** The parameter for a key value as the page sent it, so that it compares equal to the stored one. */
export function keyParam(value: Cell, column: TableColumn): unknown {
  if (typeof value === "string" && column.binary) return hexToBinary(value) ?? value;
  if (value !== null && typeof value === "object") return JSON.stringify(value);
  return value;
}

/** The parameter for a typed text. The grid cannot send NULL, so an emptied cell of a
 *  non-character column (a number, a date) means NULL: the empty text is no value there. */
export function textParam(text: string, column: TableColumn): unknown {
  if (text === "" && !column.textual) return null;
  if (column.binary) return hexToBinary(text) ?? text;
  return text;
}

function hexToBinary(text: string): Buffer | null {
  return /^0x([0-9a-f]{2})*$/i.test(text) ? Buffer.from(text.slice(2), "hex") : null;
}

/** ORDER BY terms: the chosen column, then the primary key so that pages neither repeat nor
 *  skip rows; without a sort, the primary key alone keeps rows in place after an edit. */
export function orderTerms(
  columns: TableColumn[],
  primaryKeys: string[],
  sort: { column: string; direction: "asc" | "desc" } | undefined,
  table: string,
  quote: (name: string) => string,
): string {
  const terms: string[] = [];
  if (sort) {
    requireColumns(columns, [sort.column], table);
    terms.push(`${quote(sort.column)} ${sort.direction === "desc" ? "DESC" : "ASC"}`);
  }
  for (const key of primaryKeys) if (key !== sort?.column) terms.push(quote(key));
  return terms.length ? ` ORDER BY ${terms.join(", ")}` : "";
}
