// Backups of PostgreSQL and MariaDB databases through the service, by the server's own dump
// program and by the built-in dump (a service that finds no program): the downloaded file
// restores into an empty database with the same rows, and a backup the client aborts leaves
// no file and no connection behind.
import { join } from "node:path";
import mysql from "mysql2/promise";
import pg from "pg";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { endsComplete } from "../src/backups/dumpEnd";
import { backupEntries, eventually, getBytes, postBackup, run, streamEvents } from "./backupHelpers";
import { TestService } from "./harness";
import { mysqlAddress, pgAddress, uniqueName } from "./netServers";

interface ServerFixture {
  kind: "postgres" | "mysql";
  address: typeof pgAddress;
  /** Runs statements (one per array entry) in `database`, or on the server when null. */
  exec(database: string | null, statements: string[]): Promise<void>;
  /** Every row of the table `datos`, as raw text, in key order. */
  rows(database: string): Promise<unknown[]>;
  /** Open connections of the service's backup to `database`. */
  backupConnections(database: string): Promise<number>;
  restore(database: string, file: Buffer): Promise<void>;
  /** How the file of the server's own dump program begins. */
  programHeader: RegExp;
  awkwardTable: string[];
  bigTable: string[];
  /** Makes a table that the dump cannot read, the error text the server gives, and the undo. */
  unreadable: { create: string[]; error: string; drop: string[] };
}

const pgFixture: ServerFixture = {
  kind: "postgres",
  address: pgAddress,
  async exec(database, statements) {
    const client = new pg.Client(database ? pgAddress(database) : pgAddress());
    await client.connect();
    try {
      for (const sql of statements) await client.query(sql);
    } finally {
      await client.end();
    }
  },
  async rows(database) {
    const client = new pg.Client(pgAddress(database));
    await client.connect();
    try {
      const text = { getTypeParser: () => (value: string) => value };
      return (await client.query({ text: "SELECT * FROM datos ORDER BY id", rowMode: "array", types: text })).rows;
    } finally {
      await client.end();
    }
  },
  async backupConnections(database) {
    const client = new pg.Client(pgAddress());
    await client.connect();
    try {
      const sql =
        "SELECT count(*)::int AS n FROM pg_stat_activity WHERE application_name = 'Tolvanex_DB backup' AND datname = $1";
      return (await client.query(sql, [database])).rows[0].n;
    } finally {
      await client.end();
    }
  },
  async restore(database, file) {
    const { host, port, user, password } = pgAddress();
    const psql = join(process.env.TOLVANEX_TEST_PG_BIN ?? "/usr/bin", "psql");
    await run(
      psql,
      ["-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", host, "-p", String(port), "-U", user, "-d", database],
      { PGPASSWORD: password },
      file.toString("utf8"),
    );
  },
  programHeader: /^--\n-- PostgreSQL database dump\n/,
  awkwardTable: [
    `CREATE TABLE datos (id bigserial PRIMARY KEY, texto text, grande bigint, dinero numeric(30,10), dia date,
       momento timestamptz, crudo bytea, doc jsonb, activo boolean)`,
    `INSERT INTO datos (texto, grande, dinero, dia, momento, crudo, doc, activo) VALUES
       ('O''Brien \\ "x" ñandú 🦆', 9223372036854775807, 12345678901234567890.0123456789, '2024-02-29', '2024-01-02 03:04:05.678+02',
        '\\x00275c', '{"a": "b\\"c", "n": [1, null]}', true),
       (NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),
       (E'dos\\nlíneas', -1, -0.5, '1999-12-31', NULL, '\\x', '[]', false)`,
  ],
  bigTable: ["CREATE TABLE grande AS SELECT g AS id, repeat('x', 200) AS relleno FROM generate_series(1, 300000) g"],
  // The owner may take away its own right to read a table.
  unreadable: {
    create: ["CREATE TABLE secreta (id int)", "REVOKE SELECT ON secreta FROM CURRENT_USER"],
    error: "permission denied for table secreta",
    drop: ["DROP TABLE secreta"],
  },
};

const mysqlFixture: ServerFixture = {
  kind: "mysql",
  address: mysqlAddress,
  async exec(database, statements) {
    const connection = await mysql.createConnection({
      ...(database ? mysqlAddress(database) : mysqlAddress()),
      charset: "utf8mb4",
    });
    try {
      for (const sql of statements) await connection.query(sql);
    } finally {
      await connection.end();
    }
  },
  async rows(database) {
    const connection = await mysql.createConnection({ ...mysqlAddress(database), charset: "utf8mb4" });
    try {
      const [rows] = await connection.query({
        sql: "SELECT * FROM datos ORDER BY id",
        rowsAsArray: true,
        typeCast: false,
      });
      return (rows as (Buffer | null)[][]).map((row) => row.map((v) => (v === null ? null : v.toString("hex"))));
    } finally {
      await connection.end();
    }
  },
  async backupConnections(database) {
    const connection = await mysql.createConnection(mysqlAddress());
    try {
      // The service's own sessions sit in the default database, never in the backed-up one.
      const [rows] = await connection.query("SELECT COUNT(*) AS n FROM information_schema.PROCESSLIST WHERE DB = ?", [
        database,
      ]);
      return Number((rows as { n: number }[])[0].n);
    } finally {
      await connection.end();
    }
  },
  async restore(database, file) {
    const { host, port, user, password } = mysqlAddress();
    await run(
      "mysql",
      ["-h", host, "-P", String(port), "-u", user, database],
      { MYSQL_PWD: password },
      file.toString("utf8"),
    );
  },
  programHeader: /^.*\n-- MariaDB dump /,
  awkwardTable: [
    `CREATE TABLE datos (id BIGINT AUTO_INCREMENT PRIMARY KEY, texto TEXT, grande BIGINT, dinero DECIMAL(30,10), dia DATE,
       momento DATETIME(3), crudo VARBINARY(10), doc JSON, activo BOOLEAN) DEFAULT CHARSET=utf8mb4`,
    `INSERT INTO datos (texto, grande, dinero, dia, momento, crudo, doc, activo) VALUES
       ('O''Brien \\\\ "x" ñandú 🦆', 9223372036854775807, 12345678901234567890.0123456789, '2024-02-29', '2024-01-02 03:04:05.678',
        X'00275C', '{"a": "b\\\\"c", "n": [1, null]}', TRUE),
       (NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),
       ('dos\\nlíneas', -1, -0.5, '1999-12-31', NULL, X'', '[]', FALSE)`,
  ],
  bigTable: [
    "CREATE TABLE grande (id INT PRIMARY KEY, relleno VARCHAR(300))",
    "INSERT INTO grande SELECT seq, REPEAT('x', 200) FROM seq_1_to_300000",
  ],
  // A merge table whose underlying table is gone cannot be read.
  unreadable: {
    create: [
      "CREATE TABLE base_myisam (x INT) ENGINE=MyISAM",
      "CREATE TABLE rota (x INT) ENGINE=MERGE UNION=(base_myisam)",
      "DROP TABLE base_myisam",
    ],
    error: "Unable to open underlying table which is differently defined or of non-MyISAM type or doesn't exist",
    drop: ["DROP TABLE rota"],
  },
};

const paths = [
  { path: "the dump program", env: {}, header: (fixture: ServerFixture) => fixture.programHeader },
  { path: "the built-in dump", env: { PATH: "/nonexistent" }, header: () => /^-- Tolvanex_DB backup of / },
];

describe.each(paths)("by $path", ({ env, header }) => {
  let service: TestService;
  beforeAll(async () => {
    service = await TestService.start({ env });
  });
  afterAll(async () => {
    await service?.dispose();
  });

  describe.each([pgFixture, mysqlFixture])("backup of a $kind database", (fixture) => {
    const source = uniqueName("tolvanex_bk_http");
    const target = uniqueName("tolvanex_bk_rest");
    const id = `perfil-${fixture.kind}`;
    const base = `/api/connections/${id}/databases/${source}/backups`;

    beforeAll(async () => {
      await fixture.exec(null, [`CREATE DATABASE ${source}`, `CREATE DATABASE ${target}`]);
      await fixture.exec(source, fixture.awkwardTable);
      const { host, port, user, password } = fixture.address();
      await service.ok("POST", "/api/connect", {
        id,
        name: fixture.kind,
        kind: fixture.kind,
        host,
        port,
        username: user,
        database: fixture.address().database,
        status: "disconnected",
        password,
        savePassword: false,
      });
    }, 60_000);

    afterAll(async () => {
      await service.send("DELETE", `/api/connections/${id}`);
      const force = fixture.kind === "postgres" ? " WITH (FORCE)" : "";
      await fixture.exec(null, [
        `DROP DATABASE IF EXISTS ${source}${force}`,
        `DROP DATABASE IF EXISTS ${target}${force}`,
      ]);
    }, 60_000);

    it("writes a file that restores into an empty database with the same rows", async () => {
      const before = await fixture.rows(source);
      const reply = await postBackup(service.port, base);
      expect(reply.status).toBe(200);
      const events = streamEvents(reply.text);
      expect(events.at(-1)).toMatchObject({ type: "complete", progress: 100 });
      expect(
        events.some((e) => e.type === "progress" && String(e.message).startsWith("Respaldando tabla datos…")),
      ).toBe(true);
      const { name, size } = events.at(-1)!.backup as { name: string; size: number };
      expect(name).toMatch(new RegExp(`^${source}-\\d{4}-\\d{2}-\\d{2}_\\d{2}-\\d{2}-\\d{2}\\.sql$`));

      const file = await getBytes(service.port, `${base}/${encodeURIComponent(name)}`);
      expect(file.body.length).toBe(size);
      expect(file.body.toString("utf8", 0, 200)).toMatch(header(fixture));
      expect(endsComplete(file.body.subarray(-4096).toString("utf8"))).toBe(true);
      await fixture.restore(target, file.body);
      expect(await fixture.rows(target)).toEqual(before);
      expect(await fixture.rows(source)).toEqual(before);
    }, 60_000);

    it("ends the stream with an error line and keeps no file when the dump fails midway", async () => {
      await fixture.exec(source, fixture.unreadable.create);
      const files = backupEntries(service.folders.dataHome);
      const reply = await postBackup(service.port, base);
      expect(reply.status).toBe(200);
      const events = streamEvents(reply.text);
      expect(events[0].type).toBe("progress");
      expect(events.at(-1)).toEqual({ type: "error", error: fixture.unreadable.error });
      expect(events.filter((e) => e.type === "complete")).toEqual([]);
      expect(backupEntries(service.folders.dataHome)).toEqual(files);
      await fixture.exec(source, fixture.unreadable.drop);
    }, 60_000);

    it("leaves no file and no connection behind when the client aborts mid-stream", async () => {
      await fixture.exec(source, fixture.bigTable);
      const files = backupEntries(service.folders.dataHome).length;
      const listed = (await service.ok("GET", base)).backups;
      // Aborted while rows are flowing, with the server busy sending more.
      const reply = await postBackup(service.port, base, /Respaldando tabla grande… \([1-9][^\n]*\n/);
      expect(reply.aborted).toBe(true);
      expect(await eventually(async () => (await fixture.backupConnections(source)) === 0)).toBe(true);
      expect(await eventually(() => backupEntries(service.folders.dataHome).length === files)).toBe(true);
      expect((await service.ok("GET", base)).backups).toEqual(listed);
    }, 60_000);
  });
});
