import { DomainError, type ErrorKind } from "../errors";

/** A failure of the HTTP exchange itself (a refused body, an unknown route) with its status;
 *  `message` is shown to the user. */
export class HttpError extends Error {
  constructor(
    readonly status: number,
    message: string,
  ) {
    super(message);
  }
}

const STATUS: Record<ErrorKind, number> = {
  invalid: 400,
  "not-found": 404,
  conflict: 409,
  "not-connected": 409,
  unavailable: 503,
};

/** Turns anything thrown by a handler into a status and a message for the user. Other errors
 *  come from a database or a driver refusing the request and travel as written. */
export function describeFailure(error: unknown): { status: number; message: string } {
  if (error instanceof HttpError) return { status: error.status, message: error.message };
  if (error instanceof DomainError) return { status: STATUS[error.kind], message: error.message };
  const message = error instanceof Error ? error.message : String(error);
  return { status: 400, message: message || "La operación falló." };
}
