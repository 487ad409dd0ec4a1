// Rules for table pages and one-row changes, shared by every engine so that each checks
// requests, orders pages, binds values and words its failures the same way. An engine brings
// its dialect and the column facts of its catalog, and runs the statements built here.
import { conflict, invalid, notFound } from "../errors";
import type { Cell, ColumnInfo, RowsPageRequest } from "./engine";

/** A table column as an engine reads it from its catalog. */
export interface TableColumn extends ColumnInfo {
  /** True for character types, where an empty text is a value of its own. */
  textual: boolean;
  /** True for binary types, whose cells travel as "0x…" hex text. */
  binary: boolean;
  /** True for MySQL's BIT, whose cells travel as numbers ("0x…" text when too wide for one). */
  bit?: boolean;
  /** True for MySQL's FLOAT, whose cells are the server's text of the stored value, rounded to
   *  six digits: as a key it is compared through that text, never equal to the stored value. */
  approximate?: boolean;
  /** True for MySQL's geometry types, whose cells are read from their bytes and show as WKT
   *  text, "SRID=n;" before it when the SRID is not 0. */
  geometry?: boolean;
}

/** What pages and row changes need of a table: its columns in order, its primary key in key order. */
export interface TableShape {
  columns: TableColumn[];
  primaryKeys: string[];
}

/** How an engine writes the statements built here. */
export interface SqlDialect {
  /** A name quoted so that any character is part of it. */
  quote(name: string): string;
  /** The placeholder of the `index`-th value, counted from 1. */
  param(index: number): string;
  /** What follows `INSERT INTO t` to add a row of defaults only. */
  defaultRow: string;
  /** The number an approximate key column (`name`, quoted) shows, to compare with its cell. */
  shownNumber?(name: string): string;
  /** The condition that a key column (`name`, quoted) holds what its cell `value` shows, for an
   *  engine where one cell may stand for stored values of several kinds; `bind` gives the
   *  placeholder of a parameter. Without it, the column equals the value `keyParam` gives. */
  keyMatch?(name: string, value: Cell, column: TableColumn, bind: Bind): string;
}

/** Adds a parameter to the statement being built and gives its placeholder. */
export type Bind = (value: unknown) => string;

export interface Statement {
  sql: string;
  values: unknown[];
}

/** The shape of a table the catalog knows; no columns means there is no such table. */
export function requireTable(shape: TableShape, table: string): TableShape {
  if (shape.columns.length === 0) throw notFound(`No existe la tabla ${table}.`);
  return shape;
}

function requireColumns(columns: readonly { name: string }[], names: string[], table: string): void {
  const missing = names.find((n) => !columns.some((c) => c.name === n));
  if (missing !== undefined) throw invalid(`La columna ${missing} no existe en la tabla ${table}.`);
}

/** A column already checked to be in `columns`. */
function columnNamed(columns: TableColumn[], name: string): TableColumn {
  return columns.find((c) => c.name === name)!;
}

/** The key names of a row change: exactly the table's primary key, since anything less could
 *  match several rows. */
function requireKeys(primaryKeys: string[], keys: Record<string, Cell>): string[] {
  if (primaryKeys.length === 0) {
    throw invalid("Esta tabla no tiene clave primaria y no puede editarse de forma segura.");
  }
  const names = Object.keys(keys);
  if (names.length !== primaryKeys.length || !primaryKeys.every((k) => names.includes(k))) {
    throw invalid(`La clave del registro debe indicar exactamente: ${primaryKeys.join(", ")}.`);
  }
  return primaryKeys;
}

/** A change or a key must touch exactly one row; the caller rolls back otherwise. */
export function checkOneRow(count: number): void {
  if (count === 0) throw conflict("No se encontró el registro; puede que haya cambiado o se haya eliminado.");
  if (count > 1) throw conflict(`La clave indicada coincide con ${count} registros; no se modificó ninguno.`);
}

/** The parameter for a key value as the page sent it, so that it compares equal to the stored
 *  one. A boolean is bound as 1 or 0, which every engine reads as the same truth value. */
export function keyParam(value: Cell, column: TableColumn): unknown {
  if (typeof value === "boolean") return value ? 1 : 0;
  // A BIT compared with bytes reads them as a decimal number's text, and fails: the "0x…" of a
  // wide one goes as the number it spells.
  if (typeof value === "string" && column.bit && /^0x[0-9a-f]+$/i.test(value)) return BigInt(value);
  if (typeof value === "string" && column.binary) return hexToBinary(value) ?? value;
  if (value !== null && typeof value === "object") return JSON.stringify(value);
  return value;
}

/** The parameter for a typed text. The grid cannot send NULL, so an emptied cell of a
 *  non-character column (a number, a date) means NULL: the empty text is no value there. */
function textParam(text: string, column: TableColumn): unknown {
  if (text === "" && !column.textual) return null;
  // A bit field takes text as its characters' bytes ("5" would store 53): the number goes as bytes.
  if (column.bit && /^\d+$/.test(text)) return numberToBinary(text);
  if (column.binary || column.bit) return hexToBinary(text) ?? text;
  return text;
}

function numberToBinary(digits: string): Buffer {
  const hex = BigInt(digits).toString(16);
  return Buffer.from(hex.length % 2 ? `0${hex}` : hex, "hex");
}

export function hexToBinary(text: string): Buffer | null {
  return /^0x([0-9a-f]{2})*$/i.test(text) ? Buffer.from(text.slice(2), "hex") : null;
}

/** ORDER BY terms: the chosen column, then the primary key so that pages neither repeat nor
 *  skip rows; without a sort, the primary key alone keeps rows in place after an edit. */
function orderTerms(dialect: SqlDialect, shape: TableShape, sort: RowsPageRequest["sort"], table: string): string {
  const terms: string[] = [];
  if (sort) {
    requireColumns(shape.columns, [sort.column], table);
    terms.push(`${dialect.quote(sort.column)} ${sort.direction === "desc" ? "DESC" : "ASC"}`);
  }
  for (const key of shape.primaryKeys) if (key !== sort?.column) terms.push(dialect.quote(key));
  return terms.length ? ` ORDER BY ${terms.join(", ")}` : "";
}

/** Every column of the table at `ref` (the table as written in SQL), every row in page order. */
function selectAll(
  dialect: SqlDialect,
  ref: string,
  shape: TableShape,
  sort: RowsPageRequest["sort"],
  table: string,
): string {
  const list = shape.columns.map((c) => dialect.quote(c.name)).join(", ");
  return `SELECT ${list} FROM ${ref}${orderTerms(dialect, shape, sort, table)}`;
}

/** The page read and the row count of a table at `ref`. */
export function pageStatements(
  dialect: SqlDialect,
  ref: string,
  shape: TableShape,
  request: RowsPageRequest,
  table: string,
): { page: string; count: string } {
  // The route checked both numbers; written inline, since servers differ on placeholders there.
  const limit = ` LIMIT ${Math.trunc(request.pageSize)} OFFSET ${Math.trunc((request.page - 1) * request.pageSize)}`;
  return { page: selectAll(dialect, ref, shape, request.sort, table) + limit, count: `SELECT count(*) FROM ${ref}` };
}

/** The whole table at `ref` in the order of its unsorted pages, for an export. */
export function exportStatement(dialect: SqlDialect, ref: string, shape: TableShape, table: string): string {
  return selectAll(dialect, ref, shape, undefined, table);
}

export function updateStatement(
  dialect: SqlDialect,
  ref: string,
  shape: TableShape,
  keys: Record<string, Cell>,
  changes: Record<string, string>,
  table: string,
): Statement {
  const names = Object.keys(changes);
  if (names.length === 0) throw invalid("No hay cambios que guardar.");
  requireColumns(shape.columns, names, table);
  const keyNames = requireKeys(shape.primaryKeys, keys);
  const { bind, values } = binder(dialect);
  const set = names
    .map((n) => `${dialect.quote(n)} = ${valueSql(columnNamed(shape.columns, n), changes[n], bind)}`)
    .join(", ");
  const where = keyCondition(dialect, shape, keyNames, keys, bind);
  return { sql: `UPDATE ${ref} SET ${set} WHERE ${where}`, values };
}

export function insertStatement(
  dialect: SqlDialect,
  ref: string,
  shape: TableShape,
  values: Record<string, string>,
  table: string,
): Statement {
  const names = Object.keys(values);
  requireColumns(shape.columns, names, table);
  if (names.length === 0) return { sql: `INSERT INTO ${ref} ${dialect.defaultRow}`, values: [] };
  const { bind, values: bound } = binder(dialect);
  const list = names.map((n) => valueSql(columnNamed(shape.columns, n), values[n], bind)).join(", ");
  return { sql: `INSERT INTO ${ref} (${names.map(dialect.quote).join(", ")}) VALUES (${list})`, values: bound };
}

export function deleteStatement(
  dialect: SqlDialect,
  ref: string,
  shape: TableShape,
  keys: Record<string, Cell>,
): Statement {
  const keyNames = requireKeys(shape.primaryKeys, keys);
  const { bind, values } = binder(dialect);
  return { sql: `DELETE FROM ${ref} WHERE ${keyCondition(dialect, shape, keyNames, keys, bind)}`, values };
}

/** The parameters of a statement, numbered as its text is written. */
function binder(dialect: SqlDialect): { bind: Bind; values: unknown[] } {
  const values: unknown[] = [];
  return { values, bind: (value) => dialect.param(values.push(value)) };
}

/** The SQL of a typed text for `column`. A geometry's text that is no WKT the server reads is
 *  handed over as it is, for the column to refuse it, where the bare function would store NULL. */
function valueSql(column: TableColumn, text: string, bind: Bind): string {
  const value = textParam(text, column);
  return column.geometry && value !== null ? `COALESCE(${geometrySql(text, bind)}, ${bind(text)})` : bind(value);
}

/** A geometry from the text its cell shows: WKT, with "SRID=n;" before it for an SRID other
 *  than 0, which the value keeps. */
function geometrySql(text: string, bind: Bind): string {
  const [, srid = "0", wkt = text] = /^SRID=(\d+);([\s\S]*)$/i.exec(text) ?? [];
  if (Number(srid) > 0xffffffff) throw invalid(`El SRID ${srid} no es válido.`);
  return `ST_GeomFromText(${bind(wkt)}, ${Number(srid)})`;
}

/** "k1 = … AND k2 = …": each key column holds what its cell shows. */
function keyCondition(
  dialect: SqlDialect,
  shape: TableShape,
  keyNames: string[],
  keys: Record<string, Cell>,
  bind: Bind,
): string {
  return keyNames.map((k) => keyTerm(dialect, columnNamed(shape.columns, k), keys[k], bind)).join(" AND ");
}

function keyTerm(dialect: SqlDialect, column: TableColumn, value: Cell, bind: Bind): string {
  const name = dialect.quote(column.name);
  if (dialect.keyMatch) return dialect.keyMatch(name, value, column, bind);
  if (column.geometry && typeof value === "string") return `${name} = ${geometrySql(value, bind)}`;
  const shown = column.approximate && dialect.shownNumber ? dialect.shownNumber(name) : name;
  return `${shown} = ${bind(keyParam(value, column))}`;
}
