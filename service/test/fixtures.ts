import type { Cell } from "../src/engines/engine";

/** One database engine as the cross-engine tests see it. Each entry needs only SQL in its
 *  own dialect; the tests do everything else over HTTP. */
export interface EngineFixture {
  name: string;
  /** False when the engine's test server is not running; its tests are then skipped. */
  available: boolean;
  /** The profile sent to /api/connect (without password members); `id` is set by the test.
   *  A SQLite file lives in the service's home folder, removed with it. */
  profile(): Record<string, unknown>;
  /** Password of the profile's user ("" for SQLite). */
  password: string;
  /** Longest new table name the engine keeps whole; none for SQLite. */
  nameLimit?: number;
  /** The database the data tests work in, as /api/connect lists it. */
  database: string;
  /** A table name as the table lists spell it (a schema prefix for PostgreSQL). */
  listed(table: string): string;
  /** The table reference to use inside SQL of this dialect. */
  quote(table: string): string;
  /** Drops the tables that the tests create, if a previous run left them. */
  resetSql(tables: string[]): string;
  /** Creates `table` with an auto-increment key "id" and a text column "nombre" holding
   *  "Ana", "Luis" and "Marta" (ids 1, 2, 3). Several statements in one text. */
  peopleSql(table: string): string;
  /** Creates `table` without a primary key, holding two identical rows (nombre "igual"). */
  twinsSql(table: string): string;
  /** Creates `table` with one row of awkward values and ends with a SELECT of that row;
   *  `typesRow` is the row the reply must carry for it. */
  typesSql(table: string): string;
  typesRow: Cell[];
}

const doubleQuote = (name: string) => `"${name.replace(/"/g, '""')}"`;

const sqlite: EngineFixture = {
  name: "sqlite",
  available: true,
  profile: () => ({ name: "SQLite de prueba", kind: "sqlite", path: "~/datos.db", status: "disconnected" }),
  password: "",
  database: "main",
  listed: (table) => table,
  quote: doubleQuote,
  resetSql: (tables) => tables.map((t) => `DROP TABLE IF EXISTS ${doubleQuote(t)};`).join("\n"),
  peopleSql: (table) =>
    `CREATE TABLE ${doubleQuote(table)} (id INTEGER PRIMARY KEY AUTOINCREMENT, nombre TEXT);
     INSERT INTO ${doubleQuote(table)} (nombre) VALUES ('Ana'), ('Luis'), ('Marta');`,
  twinsSql: (table) =>
    `CREATE TABLE ${doubleQuote(table)} (nombre TEXT); INSERT INTO ${doubleQuote(table)} VALUES ('igual'), ('igual');`,
  typesSql: (table) =>
    `CREATE TABLE ${doubleQuote(table)} (grande INTEGER, fecha TEXT, datos BLOB, doc TEXT, real REAL);
     INSERT INTO ${doubleQuote(table)} VALUES (9007199254740993, '2024-05-06 07:08:09', x'00ff10', '{"a":1}', 1.5);
     -- a comment; with a semicolon
     SELECT grande, fecha, datos, doc, real, 42 AS pequeño, NULL AS nada FROM ${doubleQuote(table)};`,
  typesRow: ["9007199254740993", "2024-05-06 07:08:09", "0x00ff10", '{"a":1}', 1.5, 42, null],
};

const backtick = (name: string) => `\`${name.replace(/`/g, "``")}\``;
const env = (name: string) => process.env[name] ?? "";

/** What a network engine's fixture takes from the variables its test server script exported
 *  (TOLVANEX_TEST_<PG|MYSQL>_*); `title` is the profile's name. */
function serverSettings(title: string, kind: "postgres" | "mysql", engine: "PG" | "MYSQL") {
  const member = (name: string) => env(`TOLVANEX_TEST_${engine}_${name}`);
  return {
    available: member("PORT") !== "",
    profile: () => ({
      name: title,
      kind,
      host: member("HOST"),
      port: Number(member("PORT")),
      username: member("USER"),
      database: member("DATABASE"),
      status: "disconnected",
    }),
    password: member("PASSWORD"),
    database: member("DATABASE"),
  };
}

// Tables live in "public", whose tables PostgreSQL lists by their plain names.
const postgres: EngineFixture = {
  name: "postgres",
  ...serverSettings("PostgreSQL de prueba", "postgres", "PG"),
  nameLimit: 63,
  listed: (table) => table,
  quote: doubleQuote,
  resetSql: (tables) => tables.map((t) => `DROP TABLE IF EXISTS ${doubleQuote(t)} CASCADE;`).join("\n"),
  peopleSql: (table) =>
    `CREATE TABLE ${doubleQuote(table)} (id SERIAL PRIMARY KEY, nombre TEXT);
     INSERT INTO ${doubleQuote(table)} (nombre) VALUES ('Ana'), ('Luis'), ('Marta');`,
  twinsSql: (table) =>
    `CREATE TABLE ${doubleQuote(table)} (nombre TEXT); INSERT INTO ${doubleQuote(table)} VALUES ('igual'), ('igual');`,
  typesSql: (table) =>
    `CREATE TABLE ${doubleQuote(table)} (grande BIGINT, fecha TIMESTAMP, datos BYTEA, doc JSONB, real DOUBLE PRECISION);
     INSERT INTO ${doubleQuote(table)} VALUES (9007199254740993, '2024-05-06 07:08:09', '\\x00ff10', '{"a":1}', 1.5);
     -- a comment; with a semicolon
     SELECT grande, fecha, datos, doc, real, 42 AS pequeño, NULL AS nada FROM ${doubleQuote(table)};`,
  typesRow: ["9007199254740993", "2024-05-06 07:08:09", "0x00ff10", { a: 1 }, 1.5, 42, null],
};

// MariaDB stores JSON as LONGTEXT, so a document shows as it was written.
const mysql: EngineFixture = {
  name: "mysql",
  ...serverSettings("MariaDB de prueba", "mysql", "MYSQL"),
  nameLimit: 64,
  listed: (table) => table,
  quote: backtick,
  resetSql: (tables) => tables.map((t) => `DROP TABLE IF EXISTS ${backtick(t)};`).join("\n"),
  peopleSql: (table) =>
    `CREATE TABLE ${backtick(table)} (id INT AUTO_INCREMENT PRIMARY KEY, nombre TEXT);
     INSERT INTO ${backtick(table)} (nombre) VALUES ('Ana'), ('Luis'), ('Marta');`,
  twinsSql: (table) =>
    `CREATE TABLE ${backtick(table)} (nombre TEXT); INSERT INTO ${backtick(table)} VALUES ('igual'), ('igual');`,
  typesSql: (table) =>
    `CREATE TABLE ${backtick(table)} (grande BIGINT, fecha DATETIME, datos VARBINARY(8), doc JSON, \`real\` DOUBLE);
     INSERT INTO ${backtick(table)} VALUES (9007199254740993, '2024-05-06 07:08:09', x'00ff10', '{"a":1}', 1.5);
     -- a comment; with a semicolon
     SELECT grande, fecha, datos, doc, \`real\`, 42 AS pequeño, NULL AS nada FROM ${backtick(table)};`,
  typesRow: ["9007199254740993", "2024-05-06 07:08:09", "0x00ff10", '{"a":1}', 1.5, 42, null],
};

/** Every engine; network engines join with their test servers' settings from the environment. */
export const engineFixtures: EngineFixture[] = [sqlite, postgres, mysql];
