// What the PostgreSQL engine uses of pg beyond its typings, gathered here, each as the version
// in PG_CHECKED_VERSION has it. test/driverInternals.test.ts pins every one, so that an upgrade
// that changes one fails there rather than in a user's session.
import type { Socket } from "node:net";
import pg from "pg";
import Cursor from "pg-cursor";
import type { Cell } from "./engine";
import { postgresTypes } from "./postgresTypes";

/** The pg version whose internals this file was checked against. */
export const PG_CHECKED_VERSION = "8.23.1";

/** pg 8.23.1: `Client#connection.stream`, the client's socket (typed as any duplex stream).
 *  The driver's only way to drop a connection at once is through it. */
export function clientSocket(client: pg.Client): Socket {
  return client.connection.stream as Socket;
}

/** pg 8.23.1: `Client#processID`, the server process of the client's connection, which a
 *  cancel names; not in the typings. */
export function backendProcessId(client: pg.Client): number {
  return (client as pg.Client & { processID: number }).processID;
}

/** Why a COPY ... FROM STDIN fails: the editor sends the server no data. */
const NO_COPY_INPUT = "El editor no envía datos a COPY FROM STDIN.";

/** A cursor that meets a COPY as a plain run of the driver does: the data of a COPY ... TO
 *  STDOUT is dropped (its count is kept) and a COPY ... FROM STDIN is refused. The cursor has no
 *  handlers for these messages, which then throw out of the socket's reader and take the service
 *  down. pg 8.23.1: the client hands them to its active query's `handleCopyInResponse(connection)`
 *  and `handleCopyData(message, connection)`, as it does to a `Query`'s, and
 *  `Connection#sendCopyFail` refuses the COPY. */
export class EditorCursor<Row> extends Cursor<Row> {
  handleCopyInResponse(connection: { sendCopyFail(message: string): void }): void {
    connection.sendCopyFail(NO_COPY_INPUT);
  }

  handleCopyData(): void {}
}

/** What a run of a whole text tells as the server's messages come. */
export interface TextRunEvents {
  /** A statement's result set begins: its columns are in `result.fields`. */
  began(result: pg.QueryResult): void;
  /** A row of the result set `result`, which is kept nowhere else. */
  row(row: Cell[], result: pg.QueryResult): void;
  /** A statement ended: `result.rowCount` tells the rows it changed, when it has no columns. */
  ended(result: pg.QueryResult): void;
  error(error: Error): void;
  /** The run ended, a failed one too, once the server is ready again. */
  end(): void;
}

/** pg 8.23.1: a `Query`'s handlers of the server's messages, which the client calls as they come
 *  (`handleRowDescription` as a statement's result set begins, `handleCommandComplete` as a
 *  statement ends, `handleCopyInResponse` when the server asks for COPY data), and `_result`,
 *  the result being read: a new one for each statement of a text, also the second argument of
 *  the "row" event. */
interface QueryInternals {
  handleRowDescription(message: unknown): void;
  handleCommandComplete(message: unknown, connection: unknown): void;
  handleCopyInResponse(connection: { sendCopyFail(message: string): void }): void;
  readonly _result: pg.QueryResult;
}

/** Runs the whole text `sql` on `client`, statement after statement as the server runs such a
 *  text, telling `events` where each statement's result begins and ends. No row is kept: each
 *  goes to `events.row`. A COPY ... FROM STDIN is refused as the cursor refuses it. */
export function runText(client: pg.Client, sql: string, events: TextRunEvents): void {
  const query = new pg.Query({ text: sql, rowMode: "array", types: postgresTypes } as pg.QueryConfig);
  const run = query as unknown as QueryInternals;
  run.handleCopyInResponse = (connection) => connection.sendCopyFail(NO_COPY_INPUT);
  const describe = run.handleRowDescription.bind(run);
  const complete = run.handleCommandComplete.bind(run);
  run.handleRowDescription = (message) => {
    describe(message);
    events.began(run._result);
  };
  run.handleCommandComplete = (message, connection) => {
    complete(message, connection);
    events.ended(run._result);
  };
  query.on("row", (row: Cell[]) => events.row(row, run._result));
  query.on("error", (error) => events.error(error));
  query.on("end", () => events.end());
  client.query(query);
}
