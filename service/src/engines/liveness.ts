/** Tells whether a database server is still there. Engines keep one idle "watch" connection
 *  open; when it (or any of their connections) breaks they call `suspect`, which opens a new
 *  watch connection. If that fails the server counts as lost and `lost` resolves, once. */
export class Liveness {
  readonly lost: Promise<void>;
  private markLost!: () => void;
  private closeWatch: (() => Promise<void>) | null = null;
  private checking: Promise<void> | null = null;
  private stopped = false;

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
      try {
        this.closeWatch = await this.watch(() => this.suspect());
        if (this.stopped) await this.closeWatch();
      } catch {
        this.declareLost();
      }
    })().finally(() => (this.checking = null));
  }

  /** The connection is gone for a reason found elsewhere (the SSH tunnel closed). */
  declareLost(): void {
    this.stopped = true;
    this.markLost();
  }

  async stop(): Promise<void> {
    this.stopped = true;
    await this.checking;
    await this.closeWatch?.().catch(() => undefined);
    this.closeWatch = null;
  }
}
