// SQLite backup copies: a rollback-journal database copied as a file, a WAL database whose
// latest commits are still only in its -wal file copied page by page; both whole, both
// leaving nothing beside the copy.
import { mkdtempSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import Database from "better-sqlite3";
import { afterAll, describe, expect, it } from "vitest";
import { copySqlite } from "../src/backups/sqliteBackup";

const folder = mkdtempSync(join(tmpdir(), "tolvanex-sqlite-copy-"));
afterAll(() => rmSync(folder, { recursive: true, force: true }));

describe.each(["delete", "wal"])("copy of a SQLite database in %s journal mode", (mode) => {
  it("holds every committed row and leaves only the copy", async () => {
    const source = join(folder, `${mode}.db`);
    const writer = new Database(source);
    writer.pragma(`journal_mode = ${mode}`);
    writer.pragma("wal_autocheckpoint = 0"); // keeps the rows in the -wal file
    writer.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)");
    writer.exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) INSERT INTO t (v) SELECT 'fila ' || i FROM n",
    );
    // An open write transaction that must not reach the copy.
    writer.exec("BEGIN; INSERT INTO t (v) VALUES ('sin confirmar')");

    const target = join(folder, `${mode}-copy.sqlite`);
    const reports: number[] = [];
    await copySqlite(source, target, { signal: new AbortController().signal, progress: (done) => reports.push(done) });
    writer.exec("ROLLBACK");
    writer.close();

    expect(readdirSync(folder).filter((f) => f.startsWith(`${mode}-copy`))).toEqual([`${mode}-copy.sqlite`]);
    const copy = new Database(target, { readonly: true });
    expect(copy.prepare("SELECT count(*) AS n, max(v) AS m FROM t").get()).toEqual({ n: 5000, m: "fila 999" });
    expect(copy.pragma("integrity_check", { simple: true })).toBe("ok");
    copy.close();
    expect(reports.every((done) => done >= 0 && done <= 1)).toBe(true);
  });
});
