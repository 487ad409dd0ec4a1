// A SQL backup cut short (a copy that stopped, a damaged disk) restores only part of the data
// and the client programs report success: psql ends a COPY at the end of its input, and both
// programs stop quietly at a statement boundary. Every dump ends with a line saying it is
// complete, and a restore runs only a file that has it.
import { open } from "node:fs/promises";
import { invalid } from "../errors";

/** The last line of the built-in dumps. */
export const BUILT_IN_DUMP_END = "-- Tolvanex_DB backup complete";

/** The closing line of pg_dump, of mariadb-dump / mysqldump, and of the built-in dumps. */
const DUMP_END = /^-- (?:PostgreSQL database dump complete|Dump completed(?: on .*)?|Tolvanex_DB backup complete)$/;
/** What may follow it: blank lines, pg_dump's comment frame and its \unrestrict command. */
const AFTER_END = /^(?:--)?$|^\\unrestrict /;
const TAIL_BYTES = 4096;

/** Whether the last bytes of a dump hold its closing line. */
export function endsComplete(tail: string): boolean {
  const lines = tail.split(/\r?\n/);
  let last = lines.length - 1;
  while (last >= 0 && AFTER_END.test(lines[last])) last--;
  return last >= 0 && DUMP_END.test(lines[last]);
}

/** Refuses a backup file whose dump does not end, before anything of it runs. */
export async function requireCompleteDump(file: string): Promise<void> {
  const handle = await open(file, "r");
  let tail: string;
  try {
    const { size } = await handle.stat();
    const length = Math.min(size, TAIL_BYTES);
    const { buffer } = await handle.read(Buffer.alloc(length), 0, length, size - length);
    tail = buffer.toString("utf8");
  } finally {
    await handle.close();
  }
  if (!endsComplete(tail)) {
    throw invalid("El backup está incompleto: el archivo termina antes del final del volcado. No se restauró nada.");
  }
}
