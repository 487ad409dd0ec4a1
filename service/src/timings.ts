// How long the service waits on a network peer before it gives up on it. A user gets the
// defaults; a test that waits on a silent server sets them short through the environment,
// read at each use so that the engines' own tests can set them too.

/** The environment's whole number of milliseconds under `name`, else `fallback`. */
function setting(name: string, fallback: number): number {
  const value = Number(process.env[name]);
  return Number.isInteger(value) && value > 0 ? value : fallback;
}

export const timings = {
  /** A connection (database or SSH server) that does not complete its opening fails after this. */
  connectMs: () => setting("TOLVANEX_CONNECT_TIMEOUT_MS", 15_000),
  /** How long a database server may stay away before it counts as lost: a restart takes a
   *  second or two, and a session that outlives it reconnects on the next request. */
  lossGraceMs: () => setting("TOLVANEX_LOSS_GRACE_MS", 5000),
  /** How often a session's watch connection asks the server for an answer, and how long it
   *  waits for one: a server or a network that stops answering leaves its connections open,
   *  and only a question tells. An answer that is merely late costs a new watch connection. */
  pingEveryMs: () => setting("TOLVANEX_PING_EVERY_MS", 10_000),
  pingWaitMs: () => setting("TOLVANEX_PING_WAIT_MS", 5000),
  /** How long a cancelled query run may go on before it is cut off from its connection: a
   *  server that stopped answering never ends it, nor answers the interrupt. */
  abandonMs: () => setting("TOLVANEX_ABANDON_AFTER_MS", 10_000),
};
