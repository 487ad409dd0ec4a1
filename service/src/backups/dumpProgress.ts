// Progress of an SQL dump: a little for reading the structure, most of it for the rows of each
// table in proportion to its size on disk, and the rest for the statements written at the end.
import type { DumpSink } from "../engines/engine";

export interface TableEstimate {
  name: string;
  /** Size on disk, in bytes: the table's share of the work. */
  bytes: number;
  /** Estimated row count, or null when the server has none. */
  rows: number | null;
}

// Shares of the whole dump.
const DATA_START = 0.02;
const DATA_END = 0.97;
// Formats made on first use: the locale's data costs some megabytes, which a service without a
// backup never needs.
let counts: Intl.NumberFormat | undefined;
let megabytes: Intl.NumberFormat | undefined;

/** A count as the user reads it, e.g. "12,345". */
export const formatCount = (n: number): string => (counts ??= new Intl.NumberFormat("es-MX")).format(n);

/** A size as the user reads it, e.g. "12.5 MB". */
export const formatMegabytes = (bytes: number): string =>
  `${((megabytes ??= new Intl.NumberFormat("es-MX", { minimumFractionDigits: 1, maximumFractionDigits: 1 }))).format(bytes / 1048576)} MB`;

export class DumpProgress {
  private readonly weights: number[];
  private readonly total: number;
  private done = 0; // weight of the tables already written

  constructor(
    private readonly sink: DumpSink,
    private readonly tables: TableEstimate[],
  ) {
    this.weights = tables.map((t) => Math.max(t.bytes, 1));
    this.total = this.weights.reduce((a, b) => a + b, 0) || 1;
  }

  structure(): void {
    this.sink.progress(0, "Leyendo la estructura de la base de datos…");
  }

  /** Rows written so far for table `index` (tables are written in the order given). */
  rows(index: number, written: number): void {
    const estimate = this.tables[index].rows;
    this.within(index, estimate && estimate > 0 ? written / estimate : 0, `${formatCount(written)} filas`);
  }

  /** Bytes written so far for table `index`, for a dump program that tells no rows. */
  bytes(index: number, written: number): void {
    this.within(index, written / Math.max(this.tables[index].bytes, 1), formatMegabytes(written));
  }

  private within(index: number, fraction: number, amount: string): void {
    const share = (this.done + this.weights[index] * Math.min(fraction, 0.99)) / this.total;
    this.sink.progress(
      DATA_START + (DATA_END - DATA_START) * share,
      `Respaldando tabla ${this.tables[index].name}… (${amount})`,
    );
  }

  tableDone(index: number): void {
    this.done += this.weights[index];
  }

  finishing(): void {
    this.sink.progress(DATA_END, "Completando la estructura de la base de datos…");
  }
}
