// The query editor's runs in progress in one session, so that a cancel, or a reader that
// goes away, can stop the statement the server is running for them.
import { conflict } from "../errors";
import { timings } from "../timings";
import type { QuerySink } from "./engine";

export const QUERY_CANCELLED = "Consulta cancelada.";
export const NOTHING_RUNNING = "No hay ninguna consulta en ejecución.";

/** Rows read from a driver and handed to the sink at a time. */
export const QUERY_BATCH_ROWS = 500;

/** How often a cancelled run that still goes on is interrupted again: a statement that was
 *  still on its way to the server when the first interrupt came runs on otherwise. */
const INTERRUPT_AGAIN_MS = 500;

interface ActiveRun {
  interrupt(): Promise<void>;
  /** Whether its work began: one still waiting for its turn has nothing of its own to stop. */
  started: boolean;
  abandon?: () => void;
  /** Aborted by the cancel; also told to the work, which may read its rows in turns between
   *  which the server runs nothing, so that an interrupt would find nothing to stop. */
  cancel: AbortController;
  ended: Promise<void>;
  again?: ReturnType<typeof setInterval>;
  giveUp?: ReturnType<typeof setTimeout>;
}

export interface RunOptions {
  /** Ends the run by dropping its connection, when a cancel does not stop it. */
  abandon?: () => void;
  /** What the run runs on (its connection): runs given the same one take turns. */
  turn?: object;
}

export class QueryRuns {
  private readonly active = new Set<ActiveRun>();
  /** Per connection, the end of the last run given to it. */
  private readonly turns = new WeakMap<object, Promise<unknown>>();

  /** Runs `work` as an editor run that `interrupt` stops; `work` is given the signal of the
   *  cancel. A cancelled run fails with QUERY_CANCELLED, whatever the driver said; a reader that
   *  goes away interrupts it too. Runs on one connection take turns, so that what the server says
   *  meanwhile (a notice, the warnings asked for after a statement) belongs to one run alone; a
   *  run cancelled or left by its reader while it waits never starts, and interrupts nothing. */
  async run<T>(
    sink: QuerySink,
    interrupt: () => Promise<void>,
    work: (cancelled: AbortSignal) => Promise<T>,
    { abandon, turn }: RunOptions = {},
  ): Promise<T> {
    let end!: () => void;
    const run: ActiveRun = {
      interrupt,
      abandon,
      started: false,
      cancel: new AbortController(),
      ended: new Promise((resolve) => (end = resolve)),
    };
    const stop = () => {
      if (run.started) void interrupt().catch(() => undefined);
    };
    this.active.add(run);
    sink.signal.addEventListener("abort", stop);
    try {
      return await this.inTurn(turn, () => {
        run.cancel.signal.throwIfAborted();
        sink.signal.throwIfAborted();
        run.started = true;
        return work(run.cancel.signal);
      });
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

  /** Calls `start` once the runs given `turn` before have ended; at once without a turn. */
  private inTurn<T>(turn: object | undefined, start: () => Promise<T>): Promise<T> {
    if (turn === undefined) return start();
    const mine = (this.turns.get(turn) ?? Promise.resolve()).then(start);
    this.turns.set(
      turn,
      mine.catch(() => undefined),
    );
    return mine;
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
        // One still waiting for its turn will not start now: there is nothing to stop.
        if (!run.started) return undefined;
        run.again ??= setInterval(() => void run.interrupt().catch(() => undefined), INTERRUPT_AGAIN_MS);
        if (run.abandon) run.giveUp ??= setTimeout(run.abandon, timings.abandonMs());
        return Promise.race([run.interrupt(), run.ended]);
      }),
    );
    return true;
  }
}
