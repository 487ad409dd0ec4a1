// Failures of requests to the local service. Callers tell a request that got no
// reply (TransportError) from one the service refused (ReplyError), because they
// show different texts for them.

export class ServiceError extends Error {
  constructor(message: string) {
    super(message);
    this.name = new.target.name;
  }
}

/** The request got no reply, or the reply broke off; the message is the HTTP facility's description. */
export class TransportError extends ServiceError {}

/** A reply with a status outside 200–299; `error` is the reply's own text, when it has one. */
export class ReplyError extends ServiceError {
  constructor(
    readonly status: number,
    readonly error: string | undefined,
  ) {
    super(error ?? "");
  }
}

/** A query run that failed, with what the database server said during the run before it failed. */
export class QueryRunError extends ReplyError {
  constructor(
    status: number,
    error: string | undefined,
    readonly serverMessages: string[],
  ) {
    super(status, error);
  }
}

/** A reply body that is not JSON; the message is the JSON reader's description. */
export class MalformedReplyError extends ServiceError {}

/** A 2xx reply that lacks a member the caller needs; the caller's fallback is shown. */
export class IncompleteReplyError extends ServiceError {
  constructor(readonly member: string) {
    super("");
  }
}

export function isAbortError(error: unknown): boolean {
  return error instanceof Error && error.name === "AbortError";
}

/** The text to show for a failed request: the service's own text, else the caller's fallback. */
export function failureMessage(error: unknown, fallback: string): string {
  if (error instanceof Error && error.message) return error.message;
  return fallback;
}
