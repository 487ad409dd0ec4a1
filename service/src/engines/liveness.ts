import { setTimeout as sleep } from "node:timers/promises";
import { timings } from "../timings";

/** Pauses between attempts to open the watch connection again, the last one repeated. */
const RETRY_PAUSES_MS = [250, 500, 1000, 2000];

/** The idle connection a `Liveness` keeps open. */
export interface Watch {
  /** Resolves when the server answers a trivial request. */
  ping(): Promise<void>;
  /** Says goodbye to the server and closes. */
  close(): Promise<void>;
  /** Drops the connection at once, without a word to a server that may not answer. */
  destroy(): void;
}

/** Tells whether a database server is still there. Engines keep one idle "watch" connection
 *  open, which asks the server for an answer now and then; when it (or any of their
 *  connections) breaks, or an answer does not come, `suspect` opens a new watch connection,
 *  trying again for a while. If that fails the server counts as lost and `lost` resolves, once. */
export class Liveness {
  readonly lost: Promise<void>;
  private markLost!: () => void;
  private current: Watch | null = null;
  private checking: Promise<void> | null = null;
  private pinging: NodeJS.Timeout | null = null;
  private stopped = false;
  private readonly stopping = new AbortController();

  /** `watch` opens a watch connection and calls its argument when that connection breaks. */
  constructor(private readonly watch: (onBreak: () => void) => Promise<Watch>) {
    this.lost = new Promise((resolve) => (this.markLost = resolve));
  }

  /** Opens the first watch connection; a failure here is the caller's connect failure. */
  async start(): Promise<void> {
    this.current = await this.watch(() => this.suspect());
    this.schedulePing();
  }

  suspect(): void {
    if (this.stopped || this.checking) return;
    if (this.pinging) clearTimeout(this.pinging);
    this.checking = (async () => {
      this.current?.destroy();
      this.current = null;
      const deadline = Date.now() + timings.lossGraceMs();
      for (let attempt = 0; !this.stopped; attempt++) {
        try {
          const opened = await this.watch(() => this.suspect());
          if (this.stopped) return await opened.close();
          this.current = opened;
          return this.schedulePing();
        } catch {
          if (Date.now() >= deadline) return this.declareLost();
          await sleep(RETRY_PAUSES_MS[Math.min(attempt, RETRY_PAUSES_MS.length - 1)], undefined, {
            signal: this.stopping.signal,
          }).catch(() => undefined);
        }
      }
    })().finally(() => (this.checking = null));
  }

  /** The connection is gone for a reason found elsewhere (the SSH tunnel closed). */
  declareLost(): void {
    this.stopped = true;
    this.stopping.abort();
    this.markLost();
  }

  async stop(): Promise<void> {
    this.stopped = true;
    this.stopping.abort();
    if (this.pinging) clearTimeout(this.pinging);
    await this.checking;
    await this.current?.close().catch(() => undefined);
    this.current = null;
  }

  /** The next question to the server, on the watch connection open now. Only the service's
   *  own work keeps it running: the timer does not hold the process open. */
  private schedulePing(): void {
    const watch = this.current;
    this.pinging = setTimeout(async () => {
      if (await answersWithin(watch!.ping(), timings.pingWaitMs())) {
        if (!this.stopped && this.current === watch) this.schedulePing();
      } else if (this.current === watch) {
        this.suspect();
      }
    }, timings.pingEveryMs()).unref();
  }
}

/** Whether `answer` resolves within `ms`; a failure counts as no answer. */
async function answersWithin(answer: Promise<void>, ms: number): Promise<boolean> {
  let timer: NodeJS.Timeout | undefined;
  const late = new Promise<boolean>((resolve) => (timer = setTimeout(() => resolve(false), ms)));
  try {
    return await Promise.race([
      answer.then(
        () => true,
        () => false,
      ),
      late,
    ]);
  } finally {
    clearTimeout(timer);
  }
}
