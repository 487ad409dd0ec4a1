// A whole-table export, written as CSV while its rows are read: the byte-order mark and the
// header go out with the first rows (or at the end, for a table without rows), so that a
// failure before any row still answers with a status and an error object. A failure after
// that can only cut the reply short, which makes the download fail rather than look whole.
import type { ServerResponse } from "node:http";
import { CSV_BOM, CSV_MEDIA_TYPE, csvRecord } from "../../../contract/csv";
import type { CsvSink } from "../engines/engine";
import { attachment, clientGone, whenDrained } from "./reply";

export class CsvReplyStream implements CsvSink {
  readonly signal: AbortSignal;
  private header = "";
  private started = false;

  constructor(
    private readonly res: ServerResponse,
    private readonly fileName: string,
  ) {
    this.signal = clientGone(res);
  }

  columns(names: string[]): void {
    this.header = csvRecord(names);
  }

  async records(text: string): Promise<void> {
    if (this.signal.aborted) return;
    this.begin();
    if (!this.res.write(text)) await whenDrained(this.res, this.signal);
  }

  finish(): void {
    if (this.signal.aborted) return;
    this.begin();
    this.res.end();
  }

  private begin(): void {
    if (this.started) return;
    this.started = true;
    this.res.writeHead(200, {
      "Content-Type": CSV_MEDIA_TYPE,
      "Content-Disposition": attachment(this.fileName),
      "Cache-Control": "no-store",
    });
    this.res.write(CSV_BOM + this.header);
  }
}
