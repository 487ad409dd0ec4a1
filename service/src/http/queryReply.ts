// The query reply, written as its rows are read, one row on each line (the layout is shown at
// `QueryReply` in contract/wire.ts), so that neither the service nor the window holds the whole
// text of a large result, and the window can parse it in slices. A failure after the first bytes
// can no longer change the status: the reply then ends with an `error` member in place of the
// counts. The server's messages for the run, when it sent any, come last, after a failure too.
import type { ServerResponse } from "node:http";
import type { QueryFailure, QueryReply } from "../../../contract/wire";
import type { Cell, ColumnInfo, QueryOutcome, QueryRunSink } from "../engines/engine";
import { clientGone, sendJson, whenDrained } from "./reply";
import { ServerMessages } from "./serverMessages";

export class QueryReplyStream implements QueryRunSink {
  readonly signal: AbortSignal;
  private started = false;
  private rowCount = 0;
  private readonly startedAt = performance.now();
  private readonly messages = new ServerMessages();

  constructor(private readonly res: ServerResponse) {
    this.signal = clientGone(res);
  }

  columns(columns: ColumnInfo[]): void {
    this.begin(columns);
  }

  async rows(batch: Cell[][]): Promise<void> {
    this.begin([]);
    if (this.signal.aborted) return;
    // Row by row, so that each text dies young instead of one large text per batch.
    this.res.cork();
    let ready = true;
    for (const row of batch) ready = this.res.write((this.rowCount++ === 0 ? "" : ",\n") + JSON.stringify(row));
    this.res.uncork();
    if (!ready) await whenDrained(this.res, this.signal);
  }

  serverMessage(text: string): void {
    this.messages.add(text);
  }

  finish({ affectedRows }: QueryOutcome): void {
    this.begin([]);
    const durationMs = Math.round(performance.now() - this.startedAt);
    const counts = { affectedRows, durationMs, ...this.heard() } satisfies Omit<QueryReply, "columns" | "rows">;
    this.res.end(`\n],${members(counts)}}`);
  }

  /** Ends the reply with the failure: an error reply with `status` when nothing was sent yet,
   *  else after the rows already sent. */
  fail(status: number, message: string): void {
    const failure = { error: message, ...this.heard() } satisfies QueryFailure;
    if (!this.started) sendJson(this.res, status, failure);
    else this.res.end(`\n],${members(failure)}}`);
  }

  /** The `messages` member, or none when the server sent none. */
  private heard(): Pick<QueryReply, "messages"> {
    const messages = this.messages.list();
    return messages.length > 0 ? { messages } : {};
  }

  private begin(columns: ColumnInfo[]): void {
    if (this.started) return;
    this.started = true;
    this.res.writeHead(200, { "Content-Type": "application/json; charset=utf-8", "Cache-Control": "no-store" });
    this.res.write(`{"columns":${JSON.stringify(columns)},"rows":[\n`);
  }
}

/** The members of `record` as JSON text without its braces: the reply's end, after its rows. */
function members(record: object): string {
  return JSON.stringify(record).slice(1, -1);
}
