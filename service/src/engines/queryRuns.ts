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

interface ActiveRun {
  interrupt(): Promise<void>;
  cancelled: boolean;
  again?: ReturnType<typeof setInterval>;
}

export class QueryRuns {
  private readonly active = new Set<ActiveRun>();

  /** Runs `work` as an editor run that `interrupt` stops. A cancelled run fails with
   *  QUERY_CANCELLED, whatever the driver said; a reader that goes away interrupts it too. */
  async run<T>(sink: QuerySink, interrupt: () => Promise<void>, work: () => Promise<T>): Promise<T> {
    const run: ActiveRun = { interrupt, cancelled: false };
    const stop = () => void interrupt().catch(() => undefined);
    this.active.add(run);
    sink.signal.addEventListener("abort", stop);
    try {
      return await work();
    } catch (error) {
      throw run.cancelled ? conflict(QUERY_CANCELLED) : error;
    } finally {
      sink.signal.removeEventListener("abort", stop);
      clearInterval(run.again);
      this.active.delete(run);
    }
  }

  /** Stops every run in progress; false when there is none. */
  async cancel(): Promise<boolean> {
    if (this.active.size === 0) return false;
    await Promise.all(
      [...this.active].map((run) => {
        run.cancelled = true;
        run.again ??= setInterval(() => void run.interrupt().catch(() => undefined), INTERRUPT_AGAIN_MS);
        return run.interrupt();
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
