import type { Cell } from "./engine";

/** Converts a driver value into a cell, the same way for every engine:
 *  - integers that a double cannot hold exactly travel as decimal text;
 *  - binary values as "0x" followed by lower-case hex digits;
 *  - dates as ISO 8601 text (drivers that already give the database's own text keep it);
 *  - non-finite numbers as text ("Infinity", "NaN"), since JSON has no form for them;
 *  - arrays and plain objects (JSON columns) stay structured, their members converted. */
export function toCell(value: unknown): Cell {
  if (value === null || value === undefined) return null;
  switch (typeof value) {
    case "string":
    case "boolean":
      return value;
    case "number":
      return Number.isFinite(value) ? value : String(value);
    case "bigint":
      return Number.isSafeInteger(Number(value)) ? Number(value) : value.toString();
    case "object":
      break;
    default:
      return String(value);
  }
  if (value instanceof Uint8Array) return binaryToHex(value);
  if (value instanceof Date) return Number.isNaN(value.getTime()) ? String(value) : value.toISOString();
  if (Array.isArray(value)) return value.map(toCell);
  const prototype = Object.getPrototypeOf(value);
  if (prototype === Object.prototype || prototype === null) {
    const out: { [key: string]: Cell } = {};
    for (const [key, member] of Object.entries(value)) out[key] = toCell(member);
    return out;
  }
  return String(value);
}

export function binaryToHex(bytes: Uint8Array): string {
  return "0x" + Buffer.from(bytes.buffer, bytes.byteOffset, bytes.byteLength).toString("hex");
}
