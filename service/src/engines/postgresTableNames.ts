// How PostgreSQL tables are named in the lists and read back from a request. Tables of
// "public" go by their own name, the others as "schema.table". A part that holds a full stop
// or a double quote is written in double quotes ("a""b" for a"b), so that every listed name
// stands for exactly one table: "s.x".t and s."x.t" are two tables.
import { notFound } from "../errors";
import { doubleQuoted } from "./identifiers";

export interface QualifiedName {
  schema: string;
  name: string;
}

function part(text: string): string {
  return /[".]/.test(text) ? doubleQuoted(text) : text;
}

export function tableDisplayName(schema: string, name: string): string {
  return schema === "public" ? part(name) : `${part(schema)}.${part(name)}`;
}

/** The reverse of tableDisplayName; a name it cannot have written names no table. */
export function splitTableName(table: string): QualifiedName {
  const parts: string[] = [];
  let rest = table;
  for (;;) {
    const [text, length] = rest.startsWith('"') ? quotedPart(rest) : plainPart(rest);
    if (length === 0) throw notFound(`No existe la tabla ${table}.`);
    parts.push(text);
    rest = rest.slice(length);
    if (rest === "") break;
    if (!rest.startsWith(".")) throw notFound(`No existe la tabla ${table}.`);
    rest = rest.slice(1);
  }
  if (parts.length === 1) return { schema: "public", name: parts[0] };
  if (parts.length === 2) return { schema: parts[0], name: parts[1] };
  throw notFound(`No existe la tabla ${table}.`);
}

/** A plain part runs to the next full stop; it has no double quote. A length of 0 is no part. */
function plainPart(text: string): [string, number] {
  const end = text.indexOf(".");
  const plain = end < 0 ? text : text.slice(0, end);
  return plain.includes('"') ? ["", 0] : [plain, plain.length];
}

/** "…" with "" for each double quote inside. */
function quotedPart(text: string): [string, number] {
  let value = "";
  for (let i = 1; i < text.length; i++) {
    if (text[i] !== '"') {
      value += text[i];
    } else if (text[i + 1] === '"') {
      value += '"';
      i++;
    } else {
      return [value, i + 1];
    }
  }
  return ["", 0];
}

/** The table as written in SQL. */
export function tableRef(table: string): string {
  const { schema, name } = splitTableName(table);
  return `${doubleQuoted(schema)}.${doubleQuoted(name)}`;
}
