import type { Cell, ColumnInfo, Engine, QueryRunSink } from "../src/engines/engine";

/** A sink that keeps everything it is sent. */
export function collectingSink(
  signal = new AbortController().signal,
): QueryRunSink & { sent: { columns: ColumnInfo[]; rows: Cell[][]; messages: string[] } } {
  const sent = { columns: [] as ColumnInfo[], rows: [] as Cell[][], messages: [] as string[] };
  return {
    sent,
    signal,
    columns: (columns) => {
      sent.columns = columns;
    },
    rows: async (batch) => {
      for (const row of batch) sent.rows.push(row);
    },
    serverMessage: (text) => {
      sent.messages.push(text);
    },
  };
}

/** Runs SQL on the engine and gathers the whole reply. */
export async function queryAll(engine: Engine, database: string | null, sql: string) {
  const sink = collectingSink();
  const { affectedRows } = await engine.query(database, sql, sink);
  const { columns, rows } = sink.sent;
  return { columns, rows, affectedRows };
}
