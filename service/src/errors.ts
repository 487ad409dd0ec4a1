// Failures of the service's own rules, named by kind. Domain modules (engines, tunnels,
// secrets, sessions) throw these; only the HTTP layer turns a kind into a status.

export type ErrorKind = "invalid" | "not-found" | "conflict" | "not-connected" | "unavailable";

/** A failure whose `message` is shown to the user as written. */
export class DomainError extends Error {
  constructor(
    readonly kind: ErrorKind,
    message: string,
  ) {
    super(message);
  }
}

/** The request cannot be right whatever the state: a bad name, a missing key. */
export const invalid = (message: string) => new DomainError("invalid", message);
/** What the request names does not exist (a table, a backup, a database). */
export const notFound = (message: string) => new DomainError("not-found", message);
/** The request is sound but the data disagrees (no row or several rows for a key). */
export const conflict = (message: string) => new DomainError("conflict", message);
/** Something this service depends on cannot be reached: a server, a tunnel, the secret store. */
export const unavailable = (message: string) => new DomainError("unavailable", message);

/** The failure for a request to a session that has ended or is closing. */
export function notConnected(message = "La conexión no está activa. Vuelve a conectarte."): DomainError {
  return new DomainError("not-connected", message);
}

/** A failure as it crosses a thread boundary: the kind survives, other errors keep their text. */
export interface WireError {
  kind?: ErrorKind;
  message: string;
}

export function toWire(error: unknown): WireError {
  const message = error instanceof Error ? error.message : String(error);
  return error instanceof DomainError ? { kind: error.kind, message } : { message };
}

export function fromWire(wire: WireError): Error {
  return wire.kind ? new DomainError(wire.kind, wire.message) : new Error(wire.message);
}
