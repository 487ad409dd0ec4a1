import { describe, expect, it } from "vitest";
import { BUILT_IN_DUMP_END, BUILT_IN_DUMP_ENDS, restorable } from "../src/backups/dumpEnd";

const builtIn = `-- Tolvanex_DB backup of the PostgreSQL database "ventas"\n-- Server 16.1, written 2026-12-17T10:00:00.000Z\n`;
const rows = "INSERT INTO t VALUES (1);\n";

describe("whether a backup file may be restored", () => {
  it.each([
    [
      "pg_dump's, whole",
      "--\n-- PostgreSQL database dump\n--\n",
      `${rows}\n--\n-- PostgreSQL database dump complete\n--\n\n\\unrestrict abc\n\n`,
      true,
    ],
    ["mariadb-dump's, whole", "-- MariaDB dump 10.19\n", `${rows}-- Dump completed on 2026-12-17 10:00:00\n`, true],
    ["pg_dump's, cut short", "--\n-- PostgreSQL database dump\n--\n", rows, false],
    ["a built-in one, whole", `${builtIn}${BUILT_IN_DUMP_ENDS}\n`, `${rows}\n${BUILT_IN_DUMP_END}\n`, true],
    ["a built-in one, cut short", `${builtIn}${BUILT_IN_DUMP_ENDS}\n`, rows, false],
    // Its end cannot be told: refusing it would leave its data out of reach.
    ["a built-in one from before backups had a closing line", builtIn, rows, true],
    ["any other file without a closing line", "CREATE TABLE t (x int);\n", rows, false],
  ])("%s", (_, head, tail, expected) => {
    expect(restorable(head, tail)).toBe(expected);
  });
});
