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

/** A JSON document from the database as a cell: structured, unless one of its numbers would read
 *  back as another (JavaScript numbers are doubles, so 12345678901234567890 would become
 *  12345678901234567000); then the document's own text, so that no digit is lost. */
export function jsonCell(text: string): Cell {
  const value = JSON.parse(text) as Cell;
  return !MAY_NOT_SURVIVE.test(text) || numbersSurvive(text) ? value : text;
}

/** What a number a double may not hold takes: sixteen characters of digits, point and exponent
 *  (a double holds any fifteen significant digits), or an exponent. Most documents have
 *  neither, and are spared the scan of every number below. */
const MAY_NOT_SURVIVE = /\d[\d.eE+-]{15}|\d[eE]/;

/** Strings, so that digits inside them are passed over, and numbers. */
const JSON_TOKENS = /"(?:[^"\\]|\\.)*"|-?\d+(?:\.\d+)?(?:[eE][+-]?\d+)?/g;

function numbersSurvive(json: string): boolean {
  for (const [token] of json.matchAll(JSON_TOKENS)) {
    if (token[0] === '"') continue;
    const read = Number(token);
    if (!Number.isFinite(read) || decimalValue(token) !== decimalValue(String(read))) return false;
  }
  return true;
}

/** A decimal number written one way only (1.10, 1.1 and 11e-1 all as "11e-1"), to compare values
 *  rather than spellings. */
function decimalValue(text: string): string {
  const [, sign, whole, fraction = "", exponent = "0"] = /^(-?)(\d+)(?:\.(\d+))?(?:e([+-]?\d+))?$/i.exec(text)!;
  const digits = (whole + fraction).replace(/^0+/, "");
  const significant = digits.replace(/0+$/, "");
  if (significant === "") return "0";
  return `${sign}${significant}e${Number(exponent) - fraction.length + digits.length - significant.length}`;
}

export function binaryToHex(bytes: Uint8Array): string {
  return `0x${Buffer.from(bytes.buffer, bytes.byteOffset, bytes.byteLength).toString("hex")}`;
}
