/** A socket-level failure (refused, reset, unknown host, timed out) rather than the server's own
 *  refusal. */
export function isSocketFailure(error: unknown): boolean {
  const { code, syscall } = (error ?? {}) as { code?: unknown; syscall?: unknown };
  return typeof code === "string" && typeof syscall === "string";
}
