// How MySQL and MariaDB values become cells, and how result columns are named. The driver's
// conversions are all set explicitly in `valueOptions`, so nothing depends on its defaults.
import type { FieldPacket } from "mysql2";
import { binaryToHex, jsonCell } from "./cells";
import type { Cell } from "./engine";

const BINARY_CHARSET = 63;
const BIT = 16;
const JSON_TYPE = 245;
const GEOMETRY = 255;

/** With these, the driver's values are cells already, but for the binary ones (Buffers) and
 *  JSON: dates and times stay the server's own text; integers that a double cannot hold and
 *  every DECIMAL stay text; JSON columns (MySQL's own type) arrive as text, read by `jsonCell`
 *  so that a number a double cannot hold keeps its digits. MariaDB's JSON is a LONGTEXT that
 *  keeps the document as written, spacing, key order and repeated keys included: it stays that
 *  text, since a parsed copy would show another document and, as a key, find no row. */
export const valueOptions = {
  dateStrings: true,
  supportBigNumbers: true,
  bigNumberStrings: false,
  decimalNumbers: false,
  jsonStrings: true,
} as const;

/** For a result that may hold geometries: each stays its bytes, read by `geometryText`, since
 *  the driver's own objects leave out the SRID and read a LINESTRING and a MULTIPOINT alike.
 *  Given only then: the driver then calls it for every value, at a cost of an object each. */
export const geometryAsBytes = (field: { type: string; buffer(): Buffer | null }, next: () => unknown) =>
  field.type === "GEOMETRY" ? field.buffer() : next();

/** Turns a driver's row into a row of cells, in place: only binary values change, BIT to a
 *  number and the rest to "0x…" text, and JSON documents. So a row costs no copy and no work
 *  per cell besides a type test or two. */
export function cellRow(row: unknown[], fields: FieldPacket[]): Cell[] {
  for (let i = 0; i < row.length; i++) {
    const value = row[i];
    if (value instanceof Uint8Array) row[i] = binaryCell(value, fields[i].columnType);
    else if (typeof value === "string" && fields[i].columnType === JSON_TYPE) row[i] = jsonCell(value);
  }
  return row as Cell[];
}

export function toCells(rows: unknown[][], fields: FieldPacket[]): Cell[][] {
  for (const row of rows) cellRow(row, fields);
  return rows as Cell[][];
}

function binaryCell(bytes: Uint8Array, columnType: number | undefined): Cell {
  if (columnType === BIT) return bitCell(bytes);
  if (columnType === GEOMETRY)
    return geometryText(Buffer.from(bytes.buffer, bytes.byteOffset, bytes.byteLength)) ?? binaryToHex(bytes);
  return binaryToHex(bytes);
}

function bitCell(bytes: Uint8Array): number | string {
  if (bytes.length > 6) return binaryToHex(bytes);
  return bytes.reduce((value, byte) => value * 256 + byte, 0);
}

const TYPE_NAMES: Record<number, string | [text: string, binary: string]> = {
  0: "decimal",
  1: "tinyint",
  2: "smallint",
  3: "int",
  4: "float",
  5: "double",
  6: "null",
  7: "timestamp",
  8: "bigint",
  9: "mediumint",
  10: "date",
  11: "time",
  12: "datetime",
  13: "year",
  14: "date",
  15: ["varchar", "varbinary"],
  16: "bit",
  245: "json",
  246: "decimal",
  247: "enum",
  248: "set",
  249: ["tinytext", "tinyblob"],
  250: ["mediumtext", "mediumblob"],
  251: ["longtext", "longblob"],
  252: ["text", "blob"],
  253: ["varchar", "varbinary"],
  254: ["char", "binary"],
  255: "geometry",
};

/** The type of a result column, named as the server names column types. */
export function fieldTypeName(field: FieldPacket): string {
  const name = TYPE_NAMES[field.columnType ?? -1];
  if (name === undefined) return "";
  return typeof name === "string" ? name : name[field.characterSet === BINARY_CHARSET ? 1 : 0];
}

const GEOMETRY_NAMES = [
  "",
  "POINT",
  "LINESTRING",
  "POLYGON",
  "MULTIPOINT",
  "MULTILINESTRING",
  "MULTIPOLYGON",
  "GEOMETRYCOLLECTION",
];

/** A stored geometry (its SRID, then its WKB) as the server's own WKT text, "SRID=n;" before
 *  it when n is not 0; null for bytes that are no geometry this reads. */
export function geometryText(bytes: Buffer): string | null {
  if (bytes.length < 4) return null;
  try {
    const srid = bytes.readUInt32LE(0);
    const { text, end } = wkb(bytes, 4);
    if (end !== bytes.length) return null;
    return srid === 0 ? text : `SRID=${srid};${text}`;
  } catch {
    return null; // cut short: the reads ran past the end
  }
}

/** The WKT of the WKB geometry at `at`, and where it ends. */
function wkb(bytes: Buffer, at: number): { text: string; end: number } {
  const little = bytes[at] === 1;
  const uint = (offset: number) => (little ? bytes.readUInt32LE(offset) : bytes.readUInt32BE(offset));
  const double = (offset: number) => (little ? bytes.readDoubleLE(offset) : bytes.readDoubleBE(offset));
  const type = uint(at + 1);
  const name = GEOMETRY_NAMES[type];
  if (!name) throw new RangeError(`geometry type ${type}`);
  let offset = at + 5;
  const point = () => {
    const text = `${double(offset)} ${double(offset + 8)}`;
    offset += 16;
    return text;
  };
  const points = () => {
    const count = uint(offset);
    offset += 4;
    return Array.from({ length: count }, point).join(",");
  };
  const rings = () => {
    const count = uint(offset);
    offset += 4;
    return Array.from({ length: count }, () => `(${points()})`).join(",");
  };
  if (type === 1) return { text: `POINT(${point()})`, end: offset };
  if (type === 2) return { text: `LINESTRING(${points()})`, end: offset };
  if (type === 3) return { text: `POLYGON(${rings()})`, end: offset };
  // The collections hold whole geometries, each with its own byte order and type.
  const count = uint(offset);
  offset += 4;
  const members: string[] = [];
  for (let i = 0; i < count; i++) {
    const member = wkb(bytes, offset);
    offset = member.end;
    members.push(type === 7 ? member.text : member.text.slice(member.text.indexOf("(")));
  }
  if (count === 0) return { text: `${name} EMPTY`, end: offset };
  const inner = type === 4 ? members.map((m) => m.slice(1, -1)) : members;
  return { text: `${name}(${inner.join(",")})`, end: offset };
}
