// A SQL backup cut short (a copy that stopped, a damaged disk) restores only part of the data
// and the client programs report success: psql ends a COPY at the end of its input, and both
// programs stop quietly at a statement boundary. Every dump ends with a line saying it is
// complete, and a restore runs only a file that has it (or a built-in dump from before they
// had one).
import { open } from "node:fs/promises";
import { invalid } from "../errors";

/** The last line of the built-in dumps. */
export const BUILT_IN_DUMP_END = "-- Tolvanex_DB backup complete";
/** A line of the built-in dumps' header since they end with `BUILT_IN_DUMP_END`. */
export const BUILT_IN_DUMP_ENDS =
  "-- This file ends with a line saying the backup is complete: without it, it was cut short.";
/** The first line of every built-in dump, those written before they had a closing line too. */
const BUILT_IN_DUMP_START = "-- Tolvanex_DB backup of the ";

/** The closing line of pg_dump, of mariadb-dump / mysqldump, and of the built-in dumps. */
const DUMP_END = /^-- (?:PostgreSQL database dump complete|Dump completed(?: on .*)?|Tolvanex_DB backup complete)$/;
/** What may follow it: blank lines, pg_dump's comment frame and its \unrestrict command. */
const AFTER_END = /^(?:--)?$|^\\unrestrict /;
const EDGE_BYTES = 4096;

/** Whether the last bytes of a dump hold its closing line. */
export function endsComplete(tail: string): boolean {
  const lines = tail.split(/\r?\n/);
  let last = lines.length - 1;
  while (last >= 0 && AFTER_END.test(lines[last])) last--;
  return last >= 0 && DUMP_END.test(lines[last]);
}

/**
 * Whether a dump may run, from its first and last bytes: it ends with its closing line, or it is
 * a built-in dump written before those had one, whose end cannot be told (refusing it would
 * leave its data out of reach).
 */
export function restorable(head: string, tail: string): boolean {
  if (endsComplete(tail)) return true;
  return head.startsWith(BUILT_IN_DUMP_START) && !head.split(/\r?\n/).includes(BUILT_IN_DUMP_ENDS);
}

/** Refuses a backup file whose dump does not end, before anything of it runs. */
export async function requireCompleteDump(file: string): Promise<void> {
  const handle = await open(file, "r");
  let head: string;
  let tail: string;
  try {
    const { size } = await handle.stat();
    const read = async (position: number) => {
      const length = Math.min(size, EDGE_BYTES);
      const { buffer } = await handle.read(Buffer.alloc(length), 0, length, position);
      return buffer.toString("utf8");
    };
    head = await read(0);
    tail = await read(Math.max(0, size - EDGE_BYTES));
  } finally {
    await handle.close();
  }
  if (!restorable(head, tail)) {
    throw invalid("El backup está incompleto: el archivo termina antes del final del volcado. No se restauró nada.");
  }
}
