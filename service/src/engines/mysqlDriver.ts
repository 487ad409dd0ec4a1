// What the MySQL engine uses of mysql2 beyond its typings, gathered here, each as the version in
// MYSQL2_CHECKED_VERSION has it. test/driverInternals.test.ts pins every one, so that an upgrade
// that changes one fails there rather than in a user's session.
import type { Socket } from "node:net";
import type { Connection as CoreConnection, Query } from "mysql2";
import type mysql from "mysql2/promise";

/** The mysql2 version whose internals this file was checked against. */
export const MYSQL2_CHECKED_VERSION = "3.26.6";

/** mysql2 3.26.6: `connection`, the callback connection under a promise one (typed on pool
 *  connections only), whose queries tell their results as events. */
export function coreConnection(connection: mysql.Connection): CoreConnection {
  return (connection as unknown as { connection: CoreConnection }).connection;
}

/** mysql2 3.26.6: `stream`, the socket of a callback connection. Dropping a connection goes
 *  through it: the driver's own destroy only half-closes it, and a run on a server that does not
 *  answer would wait on. */
export function coreSocket(connection: CoreConnection): Socket {
  return (connection as unknown as { stream: Socket }).stream;
}

/** mysql2 3.26.6: a promise pool's "connection" event hands over the callback connection, not
 *  the promise one that the typings name. */
export function onPoolConnection(pool: mysql.Pool, listener: (connection: CoreConnection) => void): void {
  pool.on("connection", listener as unknown as (connection: mysql.PoolConnection) => void);
}

/** mysql2 3.26.6: a query reads the server's packets one at a time through `execute`; `next` is
 *  the step that reads the next packet, `row` while the rows of a result come, and the packet that
 *  ends them tells their warnings (`isEOF`, `eofWarningCount`). */
interface PacketReader {
  next: unknown;
  row: unknown;
  execute(packet: { isEOF(): boolean; eofWarningCount(): number } | null, connection: unknown): boolean;
}

/** Tells `count` the warnings of each result that has rows, which the packet that ends them
 *  reports and the driver reads without passing on. (A result without rows tells them in its
 *  header.) */
export function countRowWarnings(query: Query, count: (warnings: number) => void): void {
  const reader = query as unknown as PacketReader;
  const execute = reader.execute.bind(reader);
  reader.execute = (packet, connection) => {
    if (reader.next === reader.row && packet?.isEOF()) count(packet.eofWarningCount());
    return execute(packet, connection);
  };
}
