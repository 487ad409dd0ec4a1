/** A failure with the HTTP status it should be answered with; `message` is shown to the user. */
export class HttpError extends Error {
  constructor(
    readonly status: number,
    message: string,
  ) {
    super(message);
  }
}

/** The failure for a request to a session that has ended or is closing. */
export function notConnected(): HttpError {
  return new HttpError(409, "La conexión no está activa. Vuelve a conectarte.");
}

/** Turns anything thrown by a handler into a status and a message for the user. Errors that
 *  are not HttpErrors come from a database or a driver and travel as written. */
export function describeFailure(error: unknown): { status: number; message: string } {
  if (error instanceof HttpError) return { status: error.status, message: error.message };
  const message = error instanceof Error ? error.message : String(error);
  return { status: 400, message: message || "La operación falló." };
}
