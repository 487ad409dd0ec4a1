// PostgreSQL dump: awkward data survives a restore into an empty database with psql, the
// source is left as it was, and a cancelled dump stops and lets its connection go.
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import pg from "pg";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { dumpPostgres } from "../src/backups/postgresDump";
import { eventually, fileSink, run } from "./backupHelpers";
import { pgAddress, uniqueName } from "./netServers";

const source = uniqueName("tolvanex_bk_src");
const target = uniqueName("tolvanex_bk_dst");
const folder = mkdtempSync(join(tmpdir(), "tolvanex-pgdump-"));
const admin = new pg.Client(pgAddress());
const clients: pg.Client[] = [];

async function connect(database: string): Promise<pg.Client> {
  const client = new pg.Client(pgAddress(database));
  await client.connect();
  clients.push(client);
  return client;
}

const SCHEMA = `
  CREATE TYPE humor AS ENUM ('feliz', 'triste', 'it''s');
  CREATE DOMAIN positivo AS integer CHECK (VALUE > 0);
  CREATE TYPE direccion AS (calle text, numero int, etiqueta humor);
  CREATE SCHEMA ventas;
  CREATE FUNCTION ventas.doble_de(x numeric) RETURNS numeric LANGUAGE sql IMMUTABLE AS 'SELECT x * 2';
  CREATE FUNCTION ventas.marca_nota() RETURNS trigger LANGUAGE plpgsql AS $$
    BEGIN NEW.nota := coalesce(NEW.nota, '') || ' (revisado)'; RETURN NEW; END $$;
  CREATE TABLE clientes (
    id serial PRIMARY KEY,
    nombre text NOT NULL,
    correo varchar(120) UNIQUE,
    saldo numeric(20,6) DEFAULT 0,
    grande bigint,
    real_ double precision,
    activo boolean DEFAULT true,
    nacido date,
    visto timestamptz,
    hora time,
    datos jsonb,
    crudo bytea,
    etiquetas text[],
    animo humor,
    puntos positivo,
    lapso interval,
    domicilio direccion,
    doble numeric GENERATED ALWAYS AS (ventas.doble_de(saldo)) STORED
  );
  CREATE TABLE ventas."Pedidos ""raros""" (
    id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    cliente_id int NOT NULL REFERENCES clientes(id) ON DELETE CASCADE,
    total numeric(12,2) CHECK (total >= 0),
    nota text COLLATE "C"
  );
  CREATE TRIGGER pedidos_nota BEFORE INSERT ON ventas."Pedidos ""raros""" FOR EACH ROW EXECUTE FUNCTION ventas.marca_nota();
  CREATE INDEX pedidos_total ON ventas."Pedidos ""raros""" (total DESC) WHERE total > 0;
  CREATE TABLE vacia (a int);
  CREATE TABLE medidas (dia date NOT NULL, valor int) PARTITION BY RANGE (dia);
  CREATE TABLE medidas_2024 PARTITION OF medidas FOR VALUES FROM ('2024-01-01') TO ('2025-01-01');
  CREATE TABLE medidas_2025 PARTITION OF medidas FOR VALUES FROM ('2025-01-01') TO ('2026-01-01');
  CREATE INDEX medidas_dia ON medidas (dia);
  CREATE VIEW resumen AS
    SELECT c.nombre, count(p.id) AS pedidos FROM clientes c
      LEFT JOIN ventas."Pedidos ""raros""" p ON p.cliente_id = c.id GROUP BY c.nombre;
  CREATE VIEW resumen_grande AS SELECT * FROM resumen WHERE pedidos > 1;
  CREATE SEQUENCE suelta START 100 INCREMENT 5;
  SELECT nextval('suelta'), nextval('suelta');

  INSERT INTO clientes (nombre, correo, saldo, grande, real_, activo, nacido, visto, hora, datos, crudo, etiquetas, animo, puntos, lapso, domicilio) VALUES
    ('O''Brien', 'o@x.mx', 12345678901234.123456, 9223372036854775807, 1.0000000000000002, false, '0001-01-01',
     '2024-02-29 23:59:59.123456+05:30', '00:00:01', '{"a": "b\\"c", "n": [1, 2.5, null], "ñ": "🦆"}', '\\x00ff5c270a',
     '{"a,b","c\\"d",NULL}', 'it''s', 7, '1 year 2 mons -3 days 04:05:06.5',
     ROW('Av. "Reforma", 5', 222, 'triste')),
    ('C:\\dir\\new', NULL, -0.000001, -9223372036854775808, 'NaN', NULL, 'infinity', NULL, NULL, 'null', '\\x', '{}', NULL, NULL, NULL, NULL),
    (E'línea\\nnueva\\ttab ñandú 日本', 'u@x.mx', NULL, NULL, '-Infinity', true, NULL, NULL, NULL, NULL, NULL, NULL, 'feliz', 1, NULL, ROW(NULL, NULL, NULL));
  INSERT INTO clientes (nombre) SELECT 'cliente ' || g FROM generate_series(1, 2500) g;
  INSERT INTO ventas."Pedidos ""raros""" (cliente_id, total, nota) VALUES (1, 10.5, 'a'), (1, 0, NULL), (3, 99999.99, 'Z\\z');
  INSERT INTO medidas VALUES ('2024-05-01', 1), ('2025-06-01', 2);
`;

/** Every row of every table, in a fixed order, as the server prints it; and sequence states. */
async function snapshot(client: pg.Client): Promise<Record<string, unknown>> {
  const text = { getTypeParser: () => (value: string) => value };
  const read = async (sql: string) => (await client.query({ text: sql, rowMode: "array", types: text })).rows;
  return {
    clientes: await read("SELECT * FROM clientes ORDER BY id"),
    pedidos: await read(`SELECT * FROM ventas."Pedidos ""raros""" ORDER BY id`),
    vacia: await read("SELECT * FROM vacia"),
    medidas: await read("SELECT tableoid::regclass::text, * FROM medidas ORDER BY dia"),
    resumen: await read("SELECT * FROM resumen ORDER BY nombre"),
    resumenGrande: await read("SELECT * FROM resumen_grande ORDER BY nombre"),
    clientesSeq: await read("SELECT last_value, is_called FROM clientes_id_seq"),
    suelta: await read("SELECT last_value, is_called FROM suelta"),
  };
}

let src: pg.Client;
let dst: pg.Client;
let dumpFile: string;
let before: Record<string, unknown>;
let events: { percent: number; message: string }[];

beforeAll(async () => {
  await admin.connect();
  await admin.query(`CREATE DATABASE ${source}`);
  await admin.query(`CREATE DATABASE ${target}`);
  src = await connect(source);
  await src.query(SCHEMA);
  before = await snapshot(src);

  dumpFile = join(folder, "dump.sql");
  const sink = fileSink(dumpFile);
  await dumpPostgres(pgAddress(source), sink);
  await sink.close();
  events = sink.events;

  await run(
    join(process.env.TOLVANEX_TEST_PG_BIN ?? "/usr/bin", "psql"),
    [
      "-X",
      "-q",
      "-v",
      "ON_ERROR_STOP=1",
      "-h",
      pgAddress().host,
      "-p",
      String(pgAddress().port),
      "-U",
      pgAddress().user,
      "-d",
      target,
      "-f",
      dumpFile,
    ],
    { PGPASSWORD: pgAddress().password },
  );
  dst = await connect(target);
}, 120_000);

afterAll(async () => {
  for (const client of clients) await client.end().catch(() => undefined);
  await admin.query(`DROP DATABASE IF EXISTS ${source} WITH (FORCE)`).catch(() => undefined);
  await admin.query(`DROP DATABASE IF EXISTS ${target} WITH (FORCE)`).catch(() => undefined);
  await admin.end();
  rmSync(folder, { recursive: true, force: true });
});

describe("PostgreSQL dump", () => {
  it("restores the same rows, views and sequence positions into an empty database", async () => {
    expect(await snapshot(dst)).toEqual(before);
  });

  it("restores keys, indexes, constraints and types that keep working", async () => {
    const names = async (sql: string) => (await dst.query(sql)).rows.map((r) => Object.values(r)[0]).sort();
    expect(await names("SELECT conname FROM pg_constraint WHERE contype = 'f'")).toEqual([
      'Pedidos "raros"_cliente_id_fkey',
    ]);
    expect(await names("SELECT indexname FROM pg_indexes WHERE indexname IN ('pedidos_total', 'medidas_dia')")).toEqual(
      ["medidas_dia", "pedidos_total"],
    );
    // The identity and serial columns go on from where the source was.
    // The trigger is back, and did not fire again on the restored rows.
    const next = await dst.query(
      `INSERT INTO ventas."Pedidos ""raros""" (cliente_id, total) VALUES (2, 1) RETURNING id, nota`,
    );
    expect(next.rows[0]).toEqual({ id: "4", nota: " (revisado)" });
    const client = await dst.query(`INSERT INTO clientes (nombre) VALUES ('nuevo') RETURNING id, doble`);
    expect(client.rows[0]).toEqual({ id: 2504, doble: "0.000000" });
    await expect(dst.query(`INSERT INTO clientes (nombre, correo) VALUES ('x', 'o@x.mx')`)).rejects.toThrow(
      /unique|único/i,
    );
    await expect(dst.query(`INSERT INTO clientes (nombre, puntos) VALUES ('x', 0)`)).rejects.toThrow(/positivo/);
    await expect(
      dst.query(`INSERT INTO ventas."Pedidos ""raros""" (cliente_id, total) VALUES (999999, 1)`),
    ).rejects.toThrow(/foreign key|llave foránea/i);
  });

  it("leaves the source database unchanged", async () => {
    expect(await snapshot(src)).toEqual(before);
  });

  it("reports progress by table, rising to the end", () => {
    const percents = events.map((e) => e.percent);
    expect(Math.min(...percents)).toBeGreaterThanOrEqual(0);
    expect(Math.max(...percents)).toBeLessThanOrEqual(1);
    expect(events.some((e) => e.message.startsWith("Respaldando tabla clientes…"))).toBe(true);
    expect(events.at(-1)!.percent).toBeGreaterThan(events[0].percent);
    // Rows go out as COPY blocks, one line per row.
    const copy = readFileSync(dumpFile, "utf8").match(
      /^COPY public\.clientes \([^)]*\) FROM stdin;\n([\s\S]*?)^\\\.$/m,
    );
    expect(copy![1].split("\n").length - 1).toBe(2503);
  });

  it("stops when cancelled and closes its connection", async () => {
    await src.query(
      "CREATE TABLE grande AS SELECT g AS id, repeat('x', 200) AS relleno FROM generate_series(1, 200000) g",
    );
    const cancel = new AbortController();
    const sink = fileSink(join(folder, "cancelled.sql"), cancel.signal);
    const write = sink.write;
    let rowsFlowing = false;
    sink.write = async (chunk) => {
      await write(chunk);
      // Cancelled while the rows of the big table are flowing.
      if (rowsFlowing) cancel.abort(new Error("cancelado"));
      rowsFlowing ||= String(chunk).startsWith("\nCOPY public.grande");
    };
    await expect(dumpPostgres(pgAddress(source), sink)).rejects.toThrow("cancelado");
    await sink.close();
    const noBackupConnection = async () =>
      (
        await admin.query(
          `SELECT count(*)::int AS n FROM pg_stat_activity WHERE application_name = 'Tolvanex_DB backup' AND datname = $1`,
          [source],
        )
      ).rows[0].n === 0;
    expect(await eventually(noBackupConnection)).toBe(true);
  });
});
