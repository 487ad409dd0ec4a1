// The drivers' members that the engines use beyond their typings (engines/postgresDriver.ts,
// engines/mysqlDriver.ts), pinned: an upgrade fails here, naming the member and the version it
// was checked against, until each is checked again.
import { readFileSync } from "node:fs";
import { Socket } from "node:net";
import { join } from "node:path";
import mysqlCore from "mysql2";
import mysql from "mysql2/promise";
import pg from "pg";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { countRowWarnings, MYSQL2_CHECKED_VERSION } from "../src/engines/mysqlDriver";
import { PG_CHECKED_VERSION, runText } from "../src/engines/postgresDriver";
import { mysqlAddress, pgAddress } from "./netServers";

const lock = JSON.parse(readFileSync(join(import.meta.dirname, "../package-lock.json"), "utf8")) as {
  packages: Record<string, { version: string }>;
};
const installed = (name: string) => lock.packages[`node_modules/${name}`].version;

/** Each internal as a name and whether it is there with the shape relied on. */
type Checks = [name: string, holds: () => boolean | Promise<boolean>][];

function pin(driver: string, checked: string, checks: () => Checks): void {
  it(`is ${driver} ${checked}, the version its internals were checked against`, () => {
    expect(installed(driver), `${driver} changed: check each internal it lists, then its version`).toBe(checked);
  });
  it("has each internal the engine uses", async () => {
    const changed: string[] = [];
    for (const [name, holds] of checks())
      if (
        !(await Promise.resolve()
          .then(holds)
          .catch(() => false))
      )
        changed.push(name);
    expect(
      changed,
      `internals of ${driver} ${checked} that are not there as they were (installed: ${installed(driver)})`,
    ).toEqual([]);
  });
}

describe("pg", () => {
  let client: pg.Client;
  beforeAll(async () => {
    client = new pg.Client(pgAddress());
    await client.connect();
  });
  afterAll(() => client?.end());

  /** The results a two-statement text tells, in order, with the rows of each. */
  const resultsOfText = () =>
    new Promise<{ began: unknown[]; ended: unknown[]; rows: [unknown, unknown][] }>((resolve, reject) => {
      const seen = { began: [] as unknown[], ended: [] as unknown[], rows: [] as [unknown, unknown][] };
      runText(client, "SELECT 1 AS a; SELECT 2 AS b", {
        began: (result) => seen.began.push(result),
        ended: (result) => seen.ended.push(result),
        row: (row, result) => seen.rows.push([row, result]),
        error: reject,
        end: () => resolve(seen),
      });
    });

  pin("pg", PG_CHECKED_VERSION, () => [
    ["Client#connection.stream, the socket", () => client.connection.stream instanceof Socket],
    [
      "Client#processID, the server process",
      async () =>
        (client as pg.Client & { processID: unknown }).processID ===
        (await client.query("SELECT pg_backend_pid() AS p")).rows[0].p,
    ],
    [
      "Query#handleRowDescription, #handleCommandComplete, #handleCopyInResponse, #handleCopyData",
      () =>
        ["handleRowDescription", "handleCommandComplete", "handleCopyInResponse", "handleCopyData"].every(
          (name) => typeof (pg.Query.prototype as unknown as Record<string, unknown>)[name] === "function",
        ),
    ],
    [
      "Connection#sendCopyFail",
      () => typeof (pg.Connection.prototype as unknown as Record<string, unknown>).sendCopyFail === "function",
    ],
    [
      "Query#_result, a new one for each statement of a text",
      async () => {
        const { began, ended, rows } = await resultsOfText();
        const [first, second] = began;
        return (
          began.length === 2 &&
          first !== second &&
          ended[0] === first &&
          ended[1] === second &&
          JSON.stringify(rows.map(([row, result]) => [row, began.indexOf(result)])) === "[[[1],0],[[2],1]]"
        );
      },
    ],
  ]);
});

describe("mysql2", () => {
  let connection: mysql.Connection;
  let pool: mysql.Pool;
  let pooled: unknown;
  beforeAll(async () => {
    connection = await mysql.createConnection(mysqlAddress());
    pool = mysql.createPool({ ...mysqlAddress(), connectionLimit: 1 });
    pool.on("connection", (opened) => (pooled = opened));
    await pool.query("SELECT 1");
  });
  afterAll(async () => {
    await connection?.end();
    await pool?.end();
  });

  const core = () => (connection as unknown as { connection: unknown }).connection;

  /** The warnings that the packet ending a result's rows told, as `countRowWarnings` reads them. */
  const rowWarnings = () =>
    new Promise<number>((resolve, reject) => {
      let warnings = 0;
      const query = (core() as mysqlCore.Connection).query("SELECT CAST('1x' AS SIGNED) AS n");
      countRowWarnings(query, (n) => (warnings += n));
      query.on("error", reject);
      query.on("end", () => resolve(warnings));
    });

  pin("mysql2", MYSQL2_CHECKED_VERSION, () => [
    ["PromiseConnection#connection, the callback connection", () => core() instanceof mysqlCore.Connection],
    ["Connection#stream, the socket", () => (core() as { stream?: unknown }).stream instanceof Socket],
    [
      'PromisePool\'s "connection" event, with the callback connection',
      () => pooled instanceof mysqlCore.Connection && (pooled as { stream?: unknown }).stream instanceof Socket,
    ],
    ["Query#execute, #next and #row, and the rows' end packet's warnings", async () => (await rowWarnings()) === 1],
  ]);
});
