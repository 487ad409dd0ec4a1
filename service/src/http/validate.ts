import { HttpError } from "./errors";

type Body = Record<string, unknown>;

/** A string member; `required` also refuses the empty string. */
export function stringMember(body: Body, name: string, required: boolean, what: string): string {
  const value = body[name];
  if (value === undefined || value === null) {
    if (required) throw new HttpError(400, `Falta ${what}.`);
    return "";
  }
  if (typeof value !== "string") throw new HttpError(400, `${capitalize(what)} debe ser un texto.`);
  if (required && value === "") throw new HttpError(400, `Falta ${what}.`);
  return value;
}

/** A JSON object member (not an array). */
export function objectMember(body: Body, name: string, what: string): Record<string, unknown> {
  const value = body[name];
  if (typeof value !== "object" || value === null || Array.isArray(value)) {
    throw new HttpError(400, `Falta ${what}.`);
  }
  return value as Record<string, unknown>;
}

/** An object whose every member is a string (the texts typed for a row). */
export function textsMember(body: Body, name: string, what: string): Record<string, string> {
  const value = objectMember(body, name, what);
  for (const member of Object.values(value)) {
    if (typeof member !== "string") throw new HttpError(400, `Cada valor de ${what} debe ser un texto.`);
  }
  return value as Record<string, string>;
}

function capitalize(text: string): string {
  return text.charAt(0).toUpperCase() + text.slice(1);
}
