import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { engineFixtures, type EngineFixture } from "./fixtures";
import { TestService } from "./harness";

const TABLES = [
  "personas",
  "gemelos",
  "tipos",
  "raro/nombre & más",
  "nueva_tabla",
  "vaciar",
  "truncar",
  "borrar",
  "paginas",
  "editar",
  "claves",
  "__proto__",
  "detalles",
];

describe.each(engineFixtures)("data operations on $name", (fx: EngineFixture) => {
  let service: TestService;
  const id = `perfil-${fx.name}`;
  const db = () => `/api/connections/${id}/databases/${encodeURIComponent(fx.database)}`;
  const table = (name: string) => `${db()}/tables/${encodeURIComponent(fx.listed(name))}`;
  const query = (sql: string) =>
    service.send("POST", `/api/connections/${id}/query`, { body: { sql, database: fx.database } });
  const run = async (sql: string) => {
    const reply = await query(sql);
    if (reply.status !== 200) throw new Error(`${sql}\n→ ${reply.status} ${reply.text}`);
    return reply.json;
  };
  const rows = async (name: string, params = "page=1&pageSize=100") =>
    service.ok("GET", `${table(name)}/rows?${params}`);
  const tableNames = async () =>
    ((await service.ok("GET", `${db()}/tables`)).tables as { name: string }[]).map((t) => t.name);

  beforeAll(async () => {
    if (!fx.available) return;
    service = await TestService.start();
    const reply = await service.ok("POST", "/api/connect", {
      ...fx.profile(),
      id,
      password: fx.password,
      savePassword: false,
    });
    expect(reply.databases).toContain(fx.database);
    await run(fx.resetSql(TABLES));
  });
  afterAll(async () => {
    if (!fx.available) return;
    await query(fx.resetSql(TABLES));
    await service.dispose();
  });

  it.skipIf(!fx.available)("keeps one live session per profile, reopened by a second connect", async () => {
    await service.ok("POST", "/api/connect", { ...fx.profile(), id, password: fx.password, savePassword: false });
    expect((await service.ok("GET", "/api/sessions")).connectionIds).toEqual([id]);
    const other = await service.send(
      "GET",
      `/api/connections/otro/databases/${encodeURIComponent(fx.database)}/tables`,
    );
    expect(other.status).toBe(409);
    expect(other.json.error).toBeTruthy();
  });

  it.skipIf(!fx.available)(
    "runs several statements and answers with the last result set, values converted",
    async () => {
      const reply = await run(fx.typesSql("tipos"));
      expect(reply.columns.map((c: { name: string }) => c.name)).toEqual([
        "grande",
        "fecha",
        "datos",
        "doc",
        "real",
        "pequeño",
        "nada",
      ]);
      expect(reply.columns.every((c: { type: unknown }) => typeof c.type === "string")).toBe(true);
      expect(reply.rows).toEqual([fx.typesRow]);
      expect(typeof reply.durationMs).toBe("number");

      const changed = await run(
        `INSERT INTO ${fx.quote("tipos")} (grande) VALUES (1); INSERT INTO ${fx.quote("tipos")} (grande) VALUES (2)`,
      );
      expect(changed).toMatchObject({ columns: [], rows: [], affectedRows: 2 });

      const failed = await query("SELEC 1");
      expect(failed.status).toBe(400);
      expect(failed.json.error).toMatch(/\S/);
    },
  );

  it.skipIf(!fx.available)("lists tables, their columns and their summaries", async () => {
    await run(fx.peopleSql("personas"));
    await run(fx.peopleSql("__proto__"));
    expect(await tableNames()).toContain(fx.listed("personas"));
    const { schema } = await service.ok("GET", `${db()}/columns`);
    // A table of any name has its own entry: "__proto__" broke the whole list of a server.
    for (const name of ["personas", "__proto__"]) {
      expect(
        Object.hasOwn(schema, fx.listed(name)) && schema[fx.listed(name)].map((c: { name: string }) => c.name),
      ).toEqual(["id", "nombre"]);
    }
    const { tables } = await service.ok("GET", `${db()}/tables/metadata`);
    const summary = tables.find((t: { name: string }) => t.name === fx.listed("personas"));
    expect(Object.keys(summary).sort()).toEqual([
      "collation",
      "createdDate",
      "dataLength",
      "engine",
      "modifiedDate",
      "name",
      "rows",
    ]);
    expect(Number(summary.rows)).toBe(3);
  });

  it.skipIf(!fx.available)("reads pages with totals and sorting, refusing a column the table lacks", async () => {
    await run(fx.peopleSql("paginas"));
    const second = await rows("paginas", "page=2&pageSize=2");
    expect(second).toMatchObject({ page: 2, pageSize: 2, total: 3, totalPages: 2, primaryKeys: ["id"] });
    expect(second.columns.map((c: { name: string }) => c.name)).toEqual(["id", "nombre"]);
    expect(second.rows).toEqual([[3, "Marta"]]);

    const sorted = await rows("paginas", "page=1&pageSize=2&sort=nombre&direction=desc");
    expect(sorted.rows.map((r: unknown[]) => r[1])).toEqual(["Marta", "Luis"]);

    const bad: [string, number][] = [
      ["page=1&pageSize=10&sort=inexistente&direction=asc", 400],
      ["page=1&pageSize=0", 400],
      ["page=1&pageSize=1001", 400],
      ["page=0&pageSize=10", 400],
      ["page=1&pageSize=10&sort=nombre&direction=sideways", 400],
    ];
    for (const [params, status] of bad) {
      const reply = await service.send("GET", `${table("paginas")}/rows?${params}`);
      expect(reply.status, params).toBe(status);
      expect(reply.json.error, params).toMatch(/\S/);
    }
  });

  it.skipIf(!fx.available)(
    "addresses a table whose name holds a slash and a sort column with an ampersand",
    async () => {
      await run(fx.peopleSql("raro/nombre & más"));
      await run(`ALTER TABLE ${fx.quote("raro/nombre & más")} ADD COLUMN ${fx.quote("a&b")} TEXT`);
      const page = await rows(
        "raro/nombre & más",
        `page=1&pageSize=10&sort=${encodeURIComponent("a&b")}&direction=asc`,
      );
      expect(page.total).toBe(3);
      expect(page.columns.map((c: { name: string }) => c.name)).toEqual(["id", "nombre", "a&b"]);
    },
  );

  it.skipIf(!fx.available)("changes exactly one row by its key, and refuses zero or several matches", async () => {
    await run(`${fx.peopleSql("editar")}\n${fx.twinsSql("gemelos")}`);
    await service.ok("PUT", `${table("editar")}/rows`, { keys: { id: 2 }, changes: { nombre: "Luisa" } });
    await service.ok("POST", `${table("editar")}/rows`, { values: { nombre: "Nuevo" } });
    await service.ok("DELETE", `${table("editar")}/rows`, { keys: { id: 1 } });
    expect((await rows("editar")).rows.map((r: unknown[]) => r[1])).toEqual(["Luisa", "Marta", "Nuevo"]);

    const failures: [string, object, number][] = [
      ["PUT", { keys: { id: 99 }, changes: { nombre: "x" } }, 409],
      ["DELETE", { keys: { id: 99 } }, 409],
      ["PUT", { keys: { id: 2 }, changes: { inexistente: "x" } }, 400],
      ["PUT", { keys: {}, changes: { nombre: "x" } }, 400],
      // A column that is not the key, or more than the key, never names the row, even when
      // exactly one row would match.
      ["PUT", { keys: { nombre: "Marta" }, changes: { nombre: "x" } }, 400],
      ["PUT", { keys: { id: 3, nombre: "Marta" }, changes: { nombre: "x" } }, 400],
      ["DELETE", { keys: { nombre: "Marta" } }, 400],
      ["POST", { values: { nombre: 5 } }, 400],
    ];
    for (const [method, body, status] of failures) {
      const reply = await service.send(method, `${table("editar")}/rows`, { body });
      expect(reply.status, JSON.stringify(body)).toBe(status);
      expect(reply.json.error, JSON.stringify(body)).toMatch(/\S/);
    }
    expect((await rows("editar")).rows.map((r: unknown[]) => r[1])).toEqual(["Luisa", "Marta", "Nuevo"]);

    // Without a primary key a row cannot be named safely: the table is read only.
    const twins = `${table("gemelos")}/rows`;
    expect(
      (await service.send("PUT", twins, { body: { keys: { nombre: "igual" }, changes: { nombre: "otro" } } })).status,
    ).toBe(400);
    expect((await service.send("DELETE", twins, { body: { keys: { nombre: "igual" } } })).status).toBe(400);
    const left = await rows("gemelos");
    expect(left).toMatchObject({ total: 2, primaryKeys: [] });
    expect(left.rows).toEqual([["igual"], ["igual"]]);
  });

  it.skipIf(!fx.available || fx.name !== "postgres")(
    "tells a PostgreSQL error with the detail, hint and position the server sent",
    async () => {
      await run(fx.peopleSql("detalles"));
      const duplicate =
        'duplicate key value violates unique constraint "detalles_pkey"\nDetalle: Key (id)=(1) already exists.';
      // [sql, status, error]: a failure after the first rows ends a reply that is under way.
      const cases: [string, number, string][] = [
        ["INSERT INTO detalles (id, nombre) VALUES (1, 'otra')", 400, duplicate],
        // Columns count characters, as the server does: the emoji is one.
        ["SELECT 1,\n  '😀' FRM detalles", 400, 'syntax error at or near "detalles"\nPosición: línea 2, columna 11'],
        [
          "SELECT length(1, 2)",
          400,
          "function length(integer, integer) does not exist\n" +
            "Sugerencia: No function matches the given name and argument types. You might need to add explicit type casts.\n" +
            "Posición: línea 1, columna 8",
        ],
        [
          "SELECT g, left('{}', CASE WHEN g > 600 THEN 1 ELSE 2 END)::jsonb FROM generate_series(1, 1000) g",
          200,
          "invalid input syntax for type json\nDetalle: The input string ended unexpectedly.",
        ],
        ["SELECT 1 / 0", 400, "division by zero"],
      ];
      for (const [sql, status, error] of cases) {
        const reply = await query(sql);
        expect(reply.status, sql).toBe(status);
        expect(reply.json.error, sql).toBe(error);
      }

      // A row saved from the table page tells the detail; the statement is the service's, so no position.
      const saved = await service.send("POST", `${table("detalles")}/rows`, {
        body: { values: { id: "1", nombre: "otra" } },
      });
      expect(saved.status).toBe(400);
      expect(saved.json.error).toBe(duplicate);
    },
  );

  it.skipIf(!fx.available)(
    "keeps an unsorted page in key order and stores an emptied number cell as NULL",
    async () => {
      const claves = fx.quote("claves");
      await run(`CREATE TABLE ${claves} (codigo VARCHAR(10) PRIMARY KEY, cantidad INTEGER, nota VARCHAR(10));
      INSERT INTO ${claves} VALUES ('c', 3, 'x'), ('a', 1, 'y'), ('b', 2, 'z');`);
      expect((await rows("claves")).rows.map((r: unknown[]) => r[0])).toEqual(["a", "b", "c"]);

      await service.ok("PUT", `${table("claves")}/rows`, {
        keys: { codigo: "b" },
        changes: { cantidad: "", nota: "" },
      });
      expect((await rows("claves")).rows[1]).toEqual(["b", null, ""]);
    },
  );

  it.skipIf(!fx.available)("creates tables with a validated name, empties, truncates and drops them", async () => {
    await service.ok("POST", `${db()}/tables`, { name: "  nueva_tabla " });
    expect(await tableNames()).toContain(fx.listed("nueva_tabla"));
    const created = await rows("nueva_tabla");
    expect(created.columns.map((c: { name: string }) => c.name)).toEqual(["id"]);
    expect(created.primaryKeys).toEqual(["id"]);
    for (const name of ["1abc", "con-guion", "x; DROP TABLE personas", "", "ñandú"]) {
      const reply = await service.send("POST", `${db()}/tables`, { body: { name } });
      expect(reply.status, name).toBe(400);
    }

    // A name the server would cut is refused; one at the limit is kept whole.
    if (fx.nameLimit) {
      const longest = `t${"x".repeat(fx.nameLimit - 1)}`;
      await run(fx.resetSql([longest]));
      await service.ok("POST", `${db()}/tables`, { name: longest });
      expect(await tableNames()).toContain(fx.listed(longest));
      for (const name of [`${longest}y`, "t".repeat(200)]) {
        const reply = await service.send("POST", `${db()}/tables`, { body: { name } });
        expect(reply.status, name).toBe(400);
        expect(reply.json.error).toBe(
          `El nombre puede tener como máximo ${fx.nameLimit} caracteres; este tiene ${name.length}.`,
        );
      }
      await run(fx.resetSql([longest]));
    }

    const newId = async (name: string) => {
      await service.ok("POST", `${table(name)}/rows`, { values: { nombre: "después" } });
      const page = await rows(name, "page=1&pageSize=10&sort=id&direction=desc");
      return Number(page.rows[0][0]);
    };
    await run(`${fx.peopleSql("vaciar")}\n${fx.peopleSql("truncar")}`);
    await service.ok("POST", `${table("vaciar")}/action`, { action: "empty" });
    expect((await rows("vaciar")).total).toBe(0);
    expect(await newId("vaciar")).toBeGreaterThan(3);
    await service.ok("POST", `${table("truncar")}/action`, { action: "truncate" });
    expect((await rows("truncar")).total).toBe(0);
    expect(await newId("truncar")).toBe(1);

    await run(fx.peopleSql("borrar"));
    expect((await service.send("POST", `${table("borrar")}/action`, { body: { action: "explode" } })).status).toBe(400);
    await service.ok("POST", `${table("borrar")}/action`, { action: "drop" });
    expect(await tableNames()).not.toContain(fx.listed("borrar"));
    expect((await service.send("GET", `${table("borrar")}/rows?page=1&pageSize=10`)).status).toBe(404);
  });
});
