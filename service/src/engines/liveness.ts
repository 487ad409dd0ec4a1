import { setTimeout as sleep } from "node:timers/promises";

/** How long the server may stay away before it counts as lost: a restart takes a second or
 *  two, and a session that outlives it reconnects on the next request. */
const GRACE_MS = 5000;
/** Pauses between attempts to open the watch connection again, the last one repeated. */
const RETRY_PAUSES_MS = [250, 500, 1000, 2000];

/** Tells whether a database server is still there. Engines keep one idle "watch" connection
 *  open; when it (or any of their connections) breaks they call `suspect`, which opens a new
 *  watch connection, trying again for a while. If that fails the server counts as lost and
 *  `lost` resolves, once. */
export class Liveness {
  readonly lost: Promise<void>;
  private markLost!: () => void;
  private closeWatch: (() => Promise<void>) | null = null;
  private checking: Promise<void> | null = null;
  private stopped = false;
  private readonly stopping = new AbortController();

  /** `watch` opens a watch connection, calls its argument when that connection breaks, and
   *  resolves to a function that closes it. */
  constructor(private readonly watch: (onBreak: () => void) => Promise<() => Promise<void>>) {
    this.lost = new Promise((resolve) => (this.markLost = resolve));
  }

  /** Opens the first watch connection; a failure here is the caller's connect failure. */
  async start(): Promise<void> {
    this.closeWatch = await this.watch(() => this.suspect());
  }

  suspect(): void {
    if (this.stopped || this.checking) return;
    this.checking = (async () => {
      const previous = this.closeWatch;
      this.closeWatch = null;
      await previous?.().catch(() => undefined);
      const deadline = Date.now() + GRACE_MS;
      for (let attempt = 0; !this.stopped; attempt++) {
        try {
          this.closeWatch = await this.watch(() => this.suspect());
          if (this.stopped) await this.closeWatch();
          return;
        } catch {
          if (Date.now() >= deadline) return this.declareLost();
          await sleep(RETRY_PAUSES_MS[Math.min(attempt, RETRY_PAUSES_MS.length - 1)], undefined, { signal: this.stopping.signal }).catch(
            () => undefined,
          );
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
    await this.checking;
    await this.closeWatch?.().catch(() => undefined);
    this.closeWatch = null;
  }
}
