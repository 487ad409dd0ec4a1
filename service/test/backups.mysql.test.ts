// MySQL/MariaDB dump: awkward data survives a restore into an empty database with the mysql
// client, the source is left as it was, and a cancelled dump stops and lets its connection go.
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import mysql from "mysql2/promise";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { dumpMysql } from "../src/backups/mysqlDump";
import { eventually, fileSink, run } from "./backupHelpers";
import { mysqlAddress, PrivateServer, uniqueName } from "./netServers";

const source = uniqueName("tolvanex_bk_src");
const target = uniqueName("tolvanex_bk_dst");
const folder = mkdtempSync(join(tmpdir(), "tolvanex-mysqldump-"));

const SCHEMA = [
  `CREATE TABLE clientes (
    id INT AUTO_INCREMENT PRIMARY KEY,
    nombre VARCHAR(200) NOT NULL,
    correo VARCHAR(120) UNIQUE,
    saldo DECIMAL(20,6) DEFAULT 0,
    grande BIGINT,
    sin_signo BIGINT UNSIGNED,
    real_ DOUBLE,
    activo TINYINT(1),
    nacido DATE,
    visto DATETIME(6),
    marca TIMESTAMP NULL,
    hora TIME,
    anio YEAR,
    datos JSON,
    crudo VARBINARY(20),
    grande_blob BLOB,
    bits BIT(10),
    estado ENUM('a', 'b', 'it''s'),
    opciones SET('x', 'y'),
    texto LONGTEXT,
    doble DECIMAL(22,6) AS (saldo * 2) STORED,
    siguiente INT AS (id + 1) VIRTUAL,
    KEY idx_nombre (nombre(20))
  ) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4`,
  `CREATE TABLE \`pedidos \`\`raros\`\`\` (
    id BIGINT AUTO_INCREMENT PRIMARY KEY,
    cliente_id INT NOT NULL,
    total DECIMAL(12,2),
    CONSTRAINT fk_cliente FOREIGN KEY (cliente_id) REFERENCES clientes(id) ON DELETE CASCADE
  ) ENGINE=InnoDB`,
  `CREATE TABLE vacia (a INT)`,
  // Fires on every insert into the orders: after a restore it must be there, but must not
  // have fired again on the restored rows.
  "CREATE TRIGGER marca BEFORE INSERT ON `pedidos ``raros``` FOR EACH ROW BEGIN SET NEW.total = NEW.total + 1; SET NEW.total = NEW.total * 1; END",
  `CREATE TABLE cero (id INT AUTO_INCREMENT PRIMARY KEY, v INT)`,
  `SET SESSION sql_mode = CONCAT(@@sql_mode, ',NO_AUTO_VALUE_ON_ZERO')`,
  `INSERT INTO cero VALUES (0, 1), (5, 2)`,
  `INSERT INTO clientes (nombre, correo, saldo, grande, sin_signo, real_, activo, nacido, visto, marca, hora, anio, datos, crudo, grande_blob, bits, estado, opciones, texto) VALUES
    ('O''Brien "comillas"', 'o@x.mx', 12345678901234.123456, 9223372036854775807, 18446744073709551615, 1.0000000000000002, 0,
     '1000-01-01', '2024-02-29 23:59:59.123456', '2024-03-10 02:30:00', '-838:59:59', 2155,
     '{"a": "b\\\\"c", "n": [1, 2.5, null], "ñ": "🦆"}', X'00FF5C270A', X'', b'1010101010', 'it''s', 'x,y',
     CONCAT('C:\\\\dir\\\\new', CHAR(0), CHAR(13), CHAR(10), CHAR(26), '\\t fin')),
    ('ñandú 日本 🦆', NULL, -0.000001, -9223372036854775808, 0, -1e-300, 1, NULL, NULL, NULL, NULL, NULL, 'null', NULL, NULL, b'0', 'a', '', ''),
    ('nulos', 'u@x.mx', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)`,
  `INSERT INTO clientes (nombre) SELECT CONCAT('cliente ', seq) FROM seq_1_to_2500`,
  "INSERT INTO `pedidos ``raros``` (cliente_id, total) VALUES (1, 10.5), (1, 0), (3, 99999.99)",
  // Named so that the view a_resumen, which reads resumen, sorts before it.
  "CREATE VIEW resumen AS SELECT c.nombre, COUNT(p.id) AS pedidos FROM clientes c LEFT JOIN `pedidos ``raros``` p ON p.cliente_id = c.id GROUP BY c.nombre",
  "CREATE VIEW a_resumen AS SELECT * FROM resumen WHERE pedidos > 1",
];

const TABLES = ["clientes", "pedidos `raros`", "vacia", "cero"];
const quote = (name: string) => `\`${name.replace(/`/g, "``")}\``;

/** The structure and every row (as raw bytes, in hex) of each table, and the views' rows. */
async function snapshot(connection: mysql.Connection): Promise<Record<string, unknown>> {
  const raw = async (sql: string) =>
    ((await connection.query({ sql, rowsAsArray: true, typeCast: false }))[0] as (Buffer | null)[][]).map((row) =>
      row.map((v) => (v === null ? null : v.toString("hex"))),
    );
  const result: Record<string, unknown> = {};
  for (const table of TABLES) {
    const [[create]] = (await connection.query(`SHOW CREATE TABLE ${quote(table)}`)) as unknown as [
      Record<string, string>[],
    ];
    result[table] = { create: create["Create Table"], rows: await raw(`SELECT * FROM ${quote(table)} ORDER BY 1`) };
  }
  result.views = await raw("SELECT * FROM a_resumen ORDER BY nombre");
  return result;
}

let src: mysql.Connection;
let dst: mysql.Connection;
let admin: mysql.Connection;
let before: Record<string, unknown>;
let dumpText: string;

beforeAll(async () => {
  admin = await mysql.createConnection({ ...mysqlAddress(), charset: "utf8mb4" });
  await admin.query(`CREATE DATABASE ${source}`);
  await admin.query(`CREATE DATABASE ${target}`);
  src = await mysql.createConnection({ ...mysqlAddress(source), charset: "utf8mb4" });
  for (const statement of SCHEMA) await src.query(statement);
  before = await snapshot(src);

  const dumpFile = join(folder, "dump.sql");
  const sink = fileSink(dumpFile);
  await dumpMysql(mysqlAddress(source), sink);
  await sink.close();
  dumpText = readFileSync(dumpFile, "utf8");

  const { host, port, user, password } = mysqlAddress();
  await run("mysql", ["-h", host, "-P", String(port), "-u", user, target], { MYSQL_PWD: password }, dumpText);
  dst = await mysql.createConnection({ ...mysqlAddress(target), charset: "utf8mb4" });
}, 120_000);

afterAll(async () => {
  for (const connection of [src, dst]) await connection?.end().catch(() => undefined);
  await admin?.query(`DROP DATABASE IF EXISTS ${source}`).catch(() => undefined);
  await admin?.query(`DROP DATABASE IF EXISTS ${target}`).catch(() => undefined);
  await admin?.end();
  rmSync(folder, { recursive: true, force: true });
});

describe("MySQL/MariaDB dump", () => {
  it("restores the same structure, rows and views into an empty database", async () => {
    expect(await snapshot(dst)).toEqual(before);
  });

  it("restores a foreign key and a trigger that keep working", async () => {
    await expect(dst.query("INSERT INTO `pedidos ``raros``` (cliente_id, total) VALUES (999999, 1)")).rejects.toThrow(
      /foreign key/i,
    );
    await dst.query("INSERT INTO `pedidos ``raros``` (id, cliente_id, total) VALUES (100, 2, 5)");
    const [rows] = await dst.query("SELECT total FROM `pedidos ``raros``` WHERE id = 100");
    expect(rows).toEqual([{ total: "6.00" }]);
    await dst.query("DELETE FROM `pedidos ``raros``` WHERE id = 100");
  });

  it("leaves the source database unchanged", async () => {
    expect(await snapshot(src)).toEqual(before);
  });

  it("writes rows in several statements and no generated column values", () => {
    expect(dumpText.match(/^INSERT INTO `clientes` /gm)!.length).toBeGreaterThan(2);
    expect(dumpText).not.toMatch(/INSERT INTO `clientes` \([^)]*`doble`/);
  });

  it("stops when cancelled and closes its connection", async () => {
    await src.query("CREATE TABLE grande (id INT PRIMARY KEY, relleno VARCHAR(300))");
    await src.query("INSERT INTO grande SELECT seq, REPEAT('x', 200) FROM seq_1_to_200000");
    const cancel = new AbortController();
    const sink = fileSink(join(folder, "cancelled.sql"), cancel.signal);
    const progress = sink.progress;
    sink.progress = (percent, message) => {
      progress(percent, message);
      // Cancelled while rows are flowing, with the server busy sending more.
      if (message.startsWith("Respaldando tabla grande") && !message.endsWith("(0 filas)"))
        cancel.abort(new Error("cancelado"));
    };
    const connections = async () =>
      (
        (await admin.query("SELECT COUNT(*) AS n FROM information_schema.PROCESSLIST WHERE DB = ?", [
          source,
        ])) as unknown as [{ n: number }[]]
      )[0][0].n;
    const others = await connections(); // the test's own connection to the source
    await expect(dumpMysql(mysqlAddress(source), sink)).rejects.toThrow("cancelado");
    await sink.close();
    expect(await eventually(async () => (await connections()) === others)).toBe(true);
  });

  it("fails, instead of waiting for ever, when the server dies while rows are flowing", async () => {
    const server = new PrivateServer("mariadb");
    try {
      const address = server.address();
      const own = await mysql.createConnection(address);
      await own.query("CREATE TABLE grande (id INT PRIMARY KEY, relleno VARCHAR(300))");
      await own.query("INSERT INTO grande SELECT seq, REPEAT('x', 200) FROM seq_1_to_100000");
      await own.end();
      const sink = fileSink(join(folder, "perdido.sql"));
      const progress = sink.progress;
      sink.progress = (percent, message) => {
        progress(percent, message);
        if (message.startsWith("Respaldando tabla grande") && !message.endsWith("(0 filas)") && !server.killed)
          server.kill();
      };
      await expect(dumpMysql(address, sink)).rejects.toThrow("Connection lost: The server closed the connection.");
      await sink.close();
    } finally {
      server.stop();
    }
  }, 60_000);
});
