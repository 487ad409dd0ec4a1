// The query reply, written as its rows are read, one row on each line:
//   {"columns":[…],"rows":[
//   [1,"a"],
//   [2,"b"]
//   ],"affectedRows":0,"durationMs":12}
// so that neither the service nor the window holds the whole text of a large result, and the
// window can parse it in slices. A failure after the first bytes can no longer change the
// status: the reply then ends with an `error` member in place of the counts.
import type { ServerResponse } from "node:http";
import type { Cell, ColumnInfo, QueryOutcome, QuerySink } from "../engines/engine";
import { clientGone, whenDrained } from "./reply";

export class QueryReplyStream implements QuerySink {
  readonly signal: AbortSignal;
  private started = false;
  private rowCount = 0;
  private readonly startedAt = performance.now();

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

  finish({ affectedRows }: QueryOutcome): void {
    this.begin([]);
    const durationMs = Math.round(performance.now() - this.startedAt);
    this.res.end(`\n],"affectedRows":${affectedRows},"durationMs":${durationMs}}`);
  }

  /** Ends a reply already under way with the failure; false when nothing was sent yet, so that
   *  the failure goes out as an ordinary error reply. */
  failAfterStart(message: string): boolean {
    if (!this.started) return false;
    this.res.end(`\n],"error":${JSON.stringify(message)}}`);
    return true;
  }

  private begin(columns: ColumnInfo[]): void {
    if (this.started) return;
    this.started = true;
    this.res.writeHead(200, { "Content-Type": "application/json; charset=utf-8", "Cache-Control": "no-store" });
    this.res.write(`{"columns":${JSON.stringify(columns)},"rows":[\n`);
  }
}
