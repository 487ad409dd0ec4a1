// The result of a text (the editor's may hold several statements) as a driver reads it: of the
// result sets its statements give, the last that has columns goes to the sink. The last
// statement's is sent as its rows arrive, the connection pausing while the reader catches up, so
// that memory does not grow with it; an earlier one is held until a later one replaces it.
import type { Cell, ColumnInfo, QuerySink } from "./engine";
import { QUERY_BATCH_ROWS } from "./queryRuns";

/** How a driver's result sets become what the sink takes. `Result` is what the driver tells a
 *  result set by, `Row` one of its rows as the driver gives it. */
interface ResultFormat<Result, Row> {
  columns(result: Result): ColumnInfo[] | Promise<ColumnInfo[]>;
  cells(row: Row, result: Result): Cell[];
}

/** What the driver reads from: paused while the sink is busy. */
interface Pausable {
  pause(): void;
  resume(): void;
}

export class ResultStream<Result, Row> {
  /** Settles once everything kept has gone to the sink, or with the run's failure. */
  readonly done: Promise<void>;
  private settle!: { resolve(): void; reject(error: unknown): void };
  private writing: Promise<void> = Promise.resolve();
  private batch: Cell[][] = [];
  private streamed: Result | null = null;
  private held: { result: Result; rows: Cell[][] } | null = null;
  private failed = false;

  constructor(
    private readonly sink: QuerySink,
    private readonly source: Pausable,
    private readonly format: ResultFormat<Result, Row>,
  ) {
    this.done = new Promise((resolve, reject) => (this.settle = { resolve, reject }));
  }

  /** A result set that has columns begins; `last` when it is the last statement's. Nothing that
   *  comes after that one is sent. */
  begin(result: Result, last: boolean): void {
    if (this.streamed !== null) return;
    if (last) {
      this.streamed = result;
      this.held = null;
      this.writing = this.writing.then(async () => this.sink.columns(await this.format.columns(result)));
    } else {
      this.held = { result, rows: [] };
    }
  }

  /** A row of the result set `result`. */
  row(result: Result, row: Row): void {
    if (result === this.streamed) {
      if (this.sink.signal.aborted) return;
      this.batch.push(this.format.cells(row, result));
      if (this.batch.length >= QUERY_BATCH_ROWS) this.send();
    } else if (result === this.held?.result) {
      this.held.rows.push(this.format.cells(row, result));
    }
  }

  /** The run failed: rows already handed over are written first, and the reply ends with the
   *  failure. */
  fail(error: unknown): void {
    this.failed = true;
    this.source.resume();
    void this.writing.then(
      () => this.settle.reject(error),
      () => this.settle.reject(error),
    );
  }

  /** The driver ended the run. It ends a failed run too: what was held is then not sent, and the
   *  source is not paused again, so that the next run goes through. */
  end(): void {
    if (this.failed) return;
    if (this.batch.length > 0 && !this.sink.signal.aborted) this.send();
    const held = this.held;
    if (held)
      this.writing = this.writing.then(async () =>
        sendResultSet(this.sink, await this.format.columns(held.result), held.rows),
      );
    this.writing.then(this.settle.resolve, this.settle.reject);
  }

  private send(): void {
    const rows = this.batch;
    this.batch = [];
    this.source.pause();
    this.writing = this.writing.then(() => this.sink.rows(rows)).then(() => this.source.resume());
  }
}

/** Sends a result set that was read whole, in batches. */
export async function sendResultSet(sink: QuerySink, columns: ColumnInfo[], rows: Cell[][]): Promise<void> {
  sink.columns(columns);
  for (let start = 0; start < rows.length && !sink.signal.aborted; start += QUERY_BATCH_ROWS) {
    await sink.rows(rows.slice(start, start + QUERY_BATCH_ROWS));
  }
}
