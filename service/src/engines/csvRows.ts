import { csvLines } from "../../../contract/csv";
import type { CsvSink, QuerySink } from "./engine";

/** A sink for rows read as cells that writes them into a CSV export as records. */
export function csvRows(sink: CsvSink): QuerySink {
  return {
    signal: sink.signal,
    columns: (columns) => sink.columns(columns.map((column) => column.name)),
    rows: (batch) => sink.records(csvLines(batch)),
  };
}
