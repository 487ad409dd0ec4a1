// How PostgreSQL values become cells. Every type is named here, so nothing depends on the
// driver's defaults: dates, times and intervals stay the server's own text (never shifted by
// the service's time zone), exact numbers that a double cannot hold stay text, and so does a
// jsonb document holding such a number. A json document is the text as it was stored, its
// spacing, key order and repeated keys included, which no parsed object keeps.
import type { CustomTypesConfig } from "pg";
import { binaryToHex, jsonCell } from "./cells";

const BOOL = 16;
const BYTEA = 17;
const INT8 = 20;
const INT2 = 21;
const INT4 = 23;
const OID = 26;
const FLOAT4 = 700;
const FLOAT8 = 701;
const JSONB = 3802;

type Parser = (text: string) => unknown;

const parsers = new Map<number, Parser>([
  [BOOL, (t) => t === "t"],
  [INT2, Number],
  [INT4, Number],
  [OID, Number],
  [INT8, (t) => (Number.isSafeInteger(Number(t)) ? Number(t) : t)],
  [FLOAT4, floatCell],
  [FLOAT8, floatCell],
  [JSONB, jsonCell],
  [BYTEA, byteaCell],
]);

const rawText: Parser = (text) => text;

/** The `types` of every pool: text format only (the service never asks for binary results). */
export const postgresTypes: CustomTypesConfig = {
  getTypeParser: ((oid: number) => parsers.get(oid) ?? rawText) as CustomTypesConfig["getTypeParser"],
};

/** A double keeps its exact digits when JavaScript prints it the same way; "NaN" and
 *  "Infinity" have no JSON number and stay text, and so does "-0", which JSON writes as 0. */
function floatCell(text: string): number | string {
  const value = Number(text);
  return Number.isFinite(value) && !Object.is(value, -0) ? value : text;
}

/** bytea in the server's hex output ("\x0102") becomes the shared "0x0102" form. */
function byteaCell(text: string): string {
  if (text.startsWith("\\x")) return binaryToHex(Buffer.from(text.slice(2), "hex"));
  return text; // the old escape format, left as the server wrote it
}
