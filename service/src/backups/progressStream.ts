// The reply of a backup creation: one JSON object per line, each line sent as soon as it is
// written so that the window shows progress while the backup runs.
import type { ServerResponse } from "node:http";
import type { BackupFile } from "./backupFolder";

/** Progress lines closer together than this are dropped unless the whole percent changed. */
const MIN_INTERVAL_MS = 100;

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

  progress(percent: number, message: string): void {
    const whole = Math.floor(Math.min(Math.max(percent, 0), 100));
    const now = Date.now();
    if (whole === this.lastPercent && now - this.lastAt < MIN_INTERVAL_MS) return;
    this.lastPercent = whole;
    this.lastAt = now;
    this.line({ type: "progress", progress: Math.round(percent * 10) / 10, message });
  }

  /** Sent only once the file is whole and has its final name. */
  complete(backup: BackupFile): void {
    this.line({ type: "complete", progress: 100, message: "Backup completado", backup });
  }

  fail(error: string): void {
    this.line({ type: "error", error });
  }

  end(): void {
    if (this.done) return;
    this.done = true;
    this.res.end();
  }

  private line(event: object): void {
    if (this.done || this.res.destroyed) return;
    this.res.write(`${JSON.stringify(event)}\n`);
  }
}
