import type { Cell, ColumnInfo, Engine, QuerySink } from "../src/engines/engine";

/** A sink that keeps everything it is sent. */
export function collectingSink(signal = new AbortController().signal): QuerySink & { sent: { columns: ColumnInfo[]; rows: Cell[][] } } {
  const sent = { columns: [] as ColumnInfo[], rows: [] as Cell[][] };
  return {
    sent,
    signal,
    columns: (columns) => {
      sent.columns = columns;
    },
    rows: async (batch) => {
      for (const row of batch) sent.rows.push(row);
    },
  };
}

/** Runs SQL on the engine and gathers the whole reply. */
export async function queryAll(engine: Engine, database: string | null, sql: string) {
  const sink = collectingSink();
  const { affectedRows } = await engine.query(database, sql, sink);
  return { ...sink.sent, affectedRows };
}
