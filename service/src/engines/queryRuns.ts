// The query editor's runs in progress in one session, so that a cancel, or a reader that
// goes away, can stop the statement the server is running for them.
import { conflict } from "../errors";
import type { Cell, ColumnInfo, QuerySink } from "./engine";

export const QUERY_CANCELLED = "Consulta cancelada.";
export const NOTHING_RUNNING = "No hay ninguna consulta en ejecución.";

/** Rows read from a driver and handed to the sink at a time. */
export const QUERY_BATCH_ROWS = 500;

/** How often a cancelled run that still goes on is interrupted again: a statement that was
 *  still on its way to the server when the first interrupt came runs on otherwise. */
const INTERRUPT_AGAIN_MS = 500;

/** How long a cancelled run may go on before it is cut off from its connection: a server that
 *  stopped answering never ends it, nor answers the interrupt. */
const ABANDON_AFTER_MS = 10_000;

interface ActiveRun {
  interrupt(): Promise<void>;
  abandon?: () => void;
  /** Aborted by the cancel; also told to the work, which may read its rows in turns between
   *  which the server runs nothing, so that an interrupt would find nothing to stop. */
  cancel: AbortController;
  ended: Promise<void>;
  again?: ReturnType<typeof setInterval>;
  giveUp?: ReturnType<typeof setTimeout>;
}

export class QueryRuns {
  private readonly active = new Set<ActiveRun>();

  /** Runs `work` as an editor run that `interrupt` stops, and that `abandon`, when given, ends
   *  by dropping its connection; `work` is given the signal of the cancel. A cancelled run fails
   *  with QUERY_CANCELLED, whatever the driver said; a reader that goes away interrupts it too. */
  async run<T>(
    sink: QuerySink,
    interrupt: () => Promise<void>,
    work: (cancelled: AbortSignal) => Promise<T>,
    abandon?: () => void,
  ): Promise<T> {
    let end!: () => void;
    const run: ActiveRun = { interrupt, abandon, cancel: new AbortController(), ended: new Promise((resolve) => (end = resolve)) };
    const stop = () => void interrupt().catch(() => undefined);
    this.active.add(run);
    sink.signal.addEventListener("abort", stop);
    try {
      return await work(run.cancel.signal);
    } catch (error) {
      throw run.cancel.signal.aborted ? conflict(QUERY_CANCELLED) : error;
    } finally {
      sink.signal.removeEventListener("abort", stop);
      clearInterval(run.again);
      clearTimeout(run.giveUp);
      this.active.delete(run);
      end();
    }
  }

  /** Resolves once every run in progress has ended. */
  async allEnded(): Promise<void> {
    await Promise.all([...this.active].map((run) => run.ended));
  }

  /** Stops every run in progress; false when there is none. Returns once each interrupt was
   *  answered or its run has ended, which a run that is abandoned does. */
  async cancel(): Promise<boolean> {
    if (this.active.size === 0) return false;
    await Promise.all(
      [...this.active].map((run) => {
        run.cancel.abort();
        run.again ??= setInterval(() => void run.interrupt().catch(() => undefined), INTERRUPT_AGAIN_MS);
        if (run.abandon) run.giveUp ??= setTimeout(run.abandon, ABANDON_AFTER_MS);
        return Promise.race([run.interrupt(), run.ended]);
      }),
    );
    return true;
  }
}

/** Sends a result set that was read whole, in batches. */
export async function sendResultSet(sink: QuerySink, columns: ColumnInfo[], rows: Cell[][]): Promise<void> {
  sink.columns(columns);
  for (let start = 0; start < rows.length && !sink.signal.aborted; start += QUERY_BATCH_ROWS) {
    await sink.rows(rows.slice(start, start + QUERY_BATCH_ROWS));
  }
}
