// The reply of a backup or a restore: one JSON object per line, each line sent as soon as it
// is written so that the window shows progress while the work runs. The status goes out with
// the first line: a failure before it (an unknown database, a taken target) is an ordinary
// error reply, one after it the stream's last line.
import type { ServerResponse } from "node:http";
import type { ProgressLine } from "../../../contract/wire";
import type { ProgressSink } from "../backups/progressSink";
import { clientGone } from "./reply";

/** Progress lines closer together than this are dropped unless the whole percent changed. */
const MIN_INTERVAL_MS = 100;

// The one percent scale of every streamed operation: 0 as it starts, its own work from
// WORK_START to WORK_END, FINISHING while its result is made final, 100 on the last line.
const WORK_START = 1;
const WORK_END = 98;
const FINISHING = 99;

/** The texts of one kind of operation: its last line's, and the failure's without a message. */
export interface ProgressTexts {
  completed: string;
  failed: string;
}

/** The reply of an operation whose "complete" line names its result with the members of `Done`. */
export class ProgressReplyStream<Done extends object> implements ProgressSink {
  /** Aborts when the client goes away before the reply is whole. */
  readonly signal: AbortSignal;
  private started = false;
  private ended = false;
  private lastAt = 0;
  private lastPercent = -1;

  constructor(private readonly res: ServerResponse) {
    this.signal = clientGone(res);
  }

  /** Runs `operation` with this reply as its sink, then ends the reply with the "complete"
   *  line, to which the operation's result gives its members (e.g. `backup`). A failure is
   *  thrown on while no line has gone out; after that it is sent as the error line, unless the
   *  client has gone. */
  async run(texts: ProgressTexts, operation: (sink: ProgressSink) => Promise<Done>): Promise<void> {
    let result: Done;
    try {
      result = await operation(this);
    } catch (error) {
      if (!this.started) throw error;
      if (!this.signal.aborted) {
        const message = (error instanceof Error && error.message) || texts.failed;
        console.error(`${texts.failed} ${message}`);
        this.line({ type: "error", error: message });
      }
      return this.end();
    }
    this.line({ type: "complete", progress: 100, message: texts.completed, ...result });
    this.end();
  }

  start(message: string): void {
    this.send(0, message);
  }

  /** `done` is the share of the operation's own work, from 0 to 1. */
  progress(done: number, message: string): void {
    this.send(WORK_START + (WORK_END - WORK_START) * Math.min(Math.max(done, 0), 1), message);
  }

  finishing(message: string): void {
    this.send(FINISHING, message);
  }

  private send(percent: number, message: string): void {
    const whole = Math.floor(percent);
    const now = Date.now();
    if (whole === this.lastPercent && now - this.lastAt < MIN_INTERVAL_MS) return;
    this.lastPercent = whole;
    this.lastAt = now;
    this.line({ type: "progress", progress: Math.round(percent * 10) / 10, message });
  }

  private line(event: ProgressLine<Done>): void {
    // A late report of an operation that has already ended is dropped.
    if (this.ended) return;
    if (!this.started) {
      this.started = true;
      this.res.writeHead(200, {
        "Content-Type": "application/x-ndjson; charset=utf-8",
        "Cache-Control": "no-store",
        "X-Accel-Buffering": "no",
      });
      this.res.socket?.setNoDelay(true);
    }
    if (this.res.destroyed) return;
    this.res.write(`${JSON.stringify(event)}\n`);
  }

  private end(): void {
    this.ended = true;
    this.res.end();
  }
}
