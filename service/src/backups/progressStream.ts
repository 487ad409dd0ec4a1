// The reply of a backup or a restore: one JSON object per line, each line sent as soon as it
// is written so that the window shows progress while the work runs.
import type { ServerResponse } from "node:http";

/** Progress lines closer together than this are dropped unless the whole percent changed. */
const MIN_INTERVAL_MS = 100;

// The one percent scale of every streamed operation: 0 as it starts, its own work from
// WORK_START to WORK_END, FINISHING while its result is made final, 100 on the last line.
const WORK_START = 1;
const WORK_END = 98;
const FINISHING = 99;

export class ProgressStream {
  private lastAt = 0;
  private lastPercent = -1;
  private done = false;

  constructor(private readonly res: ServerResponse) {
    res.writeHead(200, {
      "Content-Type": "application/x-ndjson; charset=utf-8",
      "Cache-Control": "no-store",
      "X-Accel-Buffering": "no",
    });
    res.socket?.setNoDelay(true);
    res.flushHeaders();
  }

  start(message: string): void {
    this.progress(0, message);
  }

  /** `done` is the share of the operation's own work, from 0 to 1. */
  work(done: number, message: string): void {
    this.progress(WORK_START + (WORK_END - WORK_START) * Math.min(Math.max(done, 0), 1), message);
  }

  finishing(message: string): void {
    this.progress(FINISHING, message);
  }

  /** Sent only once the result is whole and final; `members` name it (e.g. `backup`). */
  complete(message: string, members: object): void {
    this.line({ type: "complete", progress: 100, message, ...members });
  }

  fail(error: string): void {
    this.line({ type: "error", error });
  }

  /** Runs `work` and ends the stream. A failure is sent as the error line (`fallback` when it
   *  has no message of its own), unless `signal` tells that the client has gone. */
  async runToEnd(signal: AbortSignal, fallback: string, work: () => Promise<void>): Promise<void> {
    try {
      await work();
    } catch (error) {
      if (!signal.aborted) {
        const message = (error instanceof Error && error.message) || fallback;
        console.error(`${fallback} ${message}`);
        this.fail(message);
      }
    } finally {
      this.end();
    }
  }

  end(): void {
    if (this.done) return;
    this.done = true;
    this.res.end();
  }

  private progress(percent: number, message: string): void {
    const whole = Math.floor(percent);
    const now = Date.now();
    if (whole === this.lastPercent && now - this.lastAt < MIN_INTERVAL_MS) return;
    this.lastPercent = whole;
    this.lastAt = now;
    this.line({ type: "progress", progress: Math.round(percent * 10) / 10, message });
  }

  private line(event: object): void {
    if (this.done || this.res.destroyed) return;
    this.res.write(`${JSON.stringify(event)}\n`);
  }
}

/** Runs `operation` with a signal that aborts when the client goes away (the reply closes
 *  early) at any point before the operation ends. */
export async function whileClientWaits(res: ServerResponse, operation: (signal: AbortSignal) => Promise<void>): Promise<void> {
  const cancel = new AbortController();
  let ended = false;
  const onGone = () => {
    if (!ended) cancel.abort(new Error("El cliente canceló la operación."));
  };
  res.on("close", onGone);
  try {
    await operation(cancel.signal);
  } finally {
    ended = true;
    res.off("close", onGone);
  }
}
