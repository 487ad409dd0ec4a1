// Sessions of the network engines over HTTP: through SSH tunnels, with the server's host key
// checked, and ended when the database server or the SSH connection goes away.
import { generateKeyPairSync } from "node:crypto";
import { copyFileSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { createServer, type AddressInfo, type Socket } from "node:net";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { getBytes, postBackup, streamEvents } from "./backupHelpers";
import { TestService, until } from "./harness";
import { mysqlAddress, PrivateServer, pgAddress, SilentRelay, ssh } from "./netServers";

const pgProfile = (id: string, port = pgAddress().port) => ({
  id,
  name: "Por túnel",
  kind: "postgres",
  host: "127.0.0.1", // as the SSH server sees it
  port,
  username: pgAddress().user,
  database: pgAddress().database,
  status: "disconnected",
});
const tunnel = (extra: Record<string, unknown> = {}) => ({
  enabled: true,
  host: ssh.host(),
  port: ssh.port(),
  username: ssh.user(),
  ...extra,
});
const knownHostsOf = (service: TestService) => join(service.folders.dataHome, "com.tolvanex.db", "known_hosts");

/** Polls the live sessions until `id` has left them (at most 15 s). */
async function sessionEnds(service: TestService, id: string): Promise<boolean> {
  const deadline = Date.now() + 15000;
  while (Date.now() < deadline) {
    if (!(await service.ok("GET", "/api/sessions")).connectionIds.includes(id)) return true;
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
  return false;
}

describe("SSH tunnels", () => {
  let service: TestService;
  beforeAll(async () => {
    service = await TestService.start();
  });
  afterAll(async () => {
    await service?.dispose();
  });

  it("tests a tunnelled PostgreSQL with the key and its passphrase, or with the SSH password", async () => {
    // A key path may start with "~", the home folder of the service's user.
    mkdirSync(join(service.folders.home, ".ssh"), { recursive: true });
    copyFileSync(ssh.key(), join(service.folders.home, ".ssh", "tolvanex_vm"));
    const cases: [string, Record<string, unknown>, { password: string; passphrase: string }][] = [
      ["key", tunnel({ privateKeyPath: "~/.ssh/tolvanex_vm" }), { password: "", passphrase: ssh.passphrase() }],
      ["password", tunnel(), { password: ssh.password(), passphrase: "" }],
    ];
    for (const [label, sshSettings, sshSecrets] of cases) {
      const reply = await service.send("POST", "/api/test-connection", {
        body: { ...pgProfile(`prueba-${label}`), ssh: sshSettings, password: pgAddress().password, sshSecrets },
      });
      expect(reply.status, `${label}: ${reply.text}`).toBe(200);
      expect(reply.json.version).toMatch(/^15\.\d+/);
    }
    const line = readFileSync(knownHostsOf(service), "utf8");
    expect(line).toMatch(new RegExp(`^127\\.0\\.0\\.1:${ssh.port()} ssh-ed25519 [A-Za-z0-9+/=]+\\n$`));
  });

  it("explains a wrong passphrase, a wrong SSH password and a database that cannot be reached", async () => {
    const cases: [
      Record<string, unknown> | undefined,
      { password: string; passphrase: string },
      number,
      RegExp,
      number,
    ][] = [
      [
        tunnel({ privateKeyPath: ssh.key() }),
        { password: "", passphrase: "otra" },
        pgAddress().port,
        /frase de la llave no es correcta/,
        400,
      ],
      [
        tunnel(),
        { password: "incorrecta", passphrase: "" },
        pgAddress().port,
        /No se pudo autenticar en el servidor SSH/,
        503,
      ],
      [
        tunnel(),
        { password: ssh.password(), passphrase: "" },
        1,
        /El servidor SSH no pudo abrir la conexión con 127\.0\.0\.1:1/,
        503,
      ],
      [
        undefined,
        { password: "", passphrase: "" },
        1,
        /^No se pudo conectar con el servidor 127\.0\.0\.1:1 \(connect ECONNREFUSED/,
        503,
      ],
    ];
    for (const [sshSettings, sshSecrets, port, message, status] of cases) {
      const reply = await service.send("POST", "/api/test-connection", {
        body: { ...pgProfile("prueba-mala", port), ssh: sshSettings, password: pgAddress().password, sshSecrets },
      });
      expect(reply.status, String(message)).toBe(status);
      expect(reply.json.error).toMatch(message);
    }
  });

  it("connects through the tunnel with the stored SSH secret and works in the session", async () => {
    const id = "perfil-tunel";
    await service.ok("POST", `/api/connections/${id}/ssh-secret`, {
      username: ssh.user(),
      password: "",
      passphrase: ssh.passphrase(),
    });
    const connected = await service.ok("POST", "/api/connect", {
      ...pgProfile(id),
      ssh: tunnel({ privateKeyPath: ssh.key() }),
      password: pgAddress().password,
      savePassword: false,
    });
    expect(connected.databases).toEqual(expect.arrayContaining(["tolvanex_test", "tolvanex_test2"]));
    const result = await service.ok("POST", `/api/connections/${id}/query`, {
      sql: "SELECT current_database()",
      database: "tolvanex_test2",
    });
    expect(result.rows).toEqual([["tolvanex_test2"]]);
    expect((await service.ok("GET", "/api/sessions")).connectionIds).toContain(id);

    // A backup's dump program reaches the server through the same tunnel.
    const backups = `/api/connections/${id}/databases/tolvanex_test2/backups`;
    const events = streamEvents((await postBackup(service.port, backups)).text);
    expect(events.at(-1)).toMatchObject({ type: "complete" });
    const { name } = events.at(-1)!.backup as { name: string };
    const file = await getBytes(service.port, `${backups}/${encodeURIComponent(name)}`);
    expect(file.body.toString("utf8", 0, 40)).toMatch(/^--\n-- PostgreSQL database dump\n/);
  });

  it("refuses a server whose host key is not the one recorded, and keeps the record", async () => {
    const fresh = await TestService.start();
    try {
      const { publicKey } = generateKeyPairSync("ed25519");
      const raw = publicKey.export({ format: "der", type: "spki" }).subarray(-32);
      const sshString = (b: Buffer) => Buffer.concat([Buffer.alloc(4, 0), b]).fill(b.length, 3, 4);
      const blob = Buffer.concat([sshString(Buffer.from("ssh-ed25519")), sshString(raw)]);
      const record = `127.0.0.1:${ssh.port()} ssh-ed25519 ${blob.toString("base64")}\n`;
      mkdirSync(join(fresh.folders.dataHome, "com.tolvanex.db"), { recursive: true });
      writeFileSync(knownHostsOf(fresh), record);

      const reply = await fresh.send("POST", "/api/connect", {
        body: { ...pgProfile("perfil-cambiado"), ssh: tunnel(), password: pgAddress().password, savePassword: false },
      });
      expect(reply.status).toBe(503);
      expect(reply.json.error).toBe(
        "La clave del servidor SSH 127.0.0.1 cambió. Por seguridad no se estableció la conexión. " +
          `Si sabes que su clave cambió, borra su línea de ${knownHostsOf(fresh)} y vuelve a conectar.`,
      );
      expect(readFileSync(knownHostsOf(fresh), "utf8")).toBe(record);
      expect((await fresh.ok("GET", "/api/sessions")).connectionIds).toEqual([]);
    } finally {
      await fresh.dispose();
    }
  });

  it("says why the record of known servers cannot be read", async () => {
    const fresh = await TestService.start();
    try {
      mkdirSync(knownHostsOf(fresh), { recursive: true });
      await fresh.ok("POST", "/api/connections/sin-registro/ssh-secret", {
        username: ssh.user(),
        password: ssh.password(),
        passphrase: "",
      });
      const reply = await fresh.send("POST", "/api/connect", {
        body: { ...pgProfile("sin-registro"), ssh: tunnel(), password: pgAddress().password, savePassword: false },
      });
      expect([reply.status, reply.json.error]).toEqual([
        503,
        `No se pudo comprobar la clave del servidor SSH 127.0.0.1 en ${knownHostsOf(fresh)}: en su lugar hay una carpeta.`,
      ]);
    } finally {
      await fresh.dispose();
    }
  });

  it("knows a recorded server in a file edited by hand: comments, Windows line ends, spaces, a cut line", async () => {
    const fresh = await TestService.start();
    try {
      const connect = (id: string) =>
        fresh.send("POST", "/api/connect", {
          body: { ...pgProfile(id), ssh: tunnel(), password: pgAddress().password, savePassword: false },
        });
      await fresh.ok("POST", "/api/connections/recorder/ssh-secret", {
        username: ssh.user(),
        password: ssh.password(),
        passphrase: "",
      });
      await fresh.ok("POST", "/api/connections/edited/ssh-secret", {
        username: ssh.user(),
        password: ssh.password(),
        passphrase: "",
      });
      expect((await connect("recorder")).status).toBe(200);
      const [recorded] = readFileSync(knownHostsOf(fresh), "utf8").trim().split("\n");
      const edited = `${[
        "# servidores de la oficina",
        "otro.example:22 ssh-ed25519 AAAAC3Nza",
        `${recorded.replaceAll(" ", "   ")}  `,
      ].join("\r\n")}\r\n`;
      writeFileSync(knownHostsOf(fresh), edited);

      const reply = await connect("edited");
      expect([reply.status, reply.json.error]).toEqual([200, undefined]);
      expect(readFileSync(knownHostsOf(fresh), "utf8")).toBe(edited);
    } finally {
      await fresh.dispose();
    }
  });

  it("ends the session when the SSH connection drops", async () => {
    const sshd = new PrivateServer("sshd");
    try {
      const id = "perfil-ssh-caido";
      await service.ok("POST", `/api/connections/${id}/ssh-secret`, {
        username: ssh.user(),
        password: ssh.password(),
        passphrase: "",
      });
      await service.ok("POST", "/api/connect", {
        ...pgProfile(id),
        ssh: { enabled: true, host: "127.0.0.1", port: Number(sshd.env.TOLVANEX_TEST_SSH_PORT), username: ssh.user() },
        password: pgAddress().password,
        savePassword: false,
      });
      expect((await service.ok("GET", "/api/sessions")).connectionIds).toContain(id);
      sshd.kill();
      expect(await sessionEnds(service, id)).toBe(true);
    } finally {
      sshd.stop();
    }
  }, 60000);
});

describe("database server loss", () => {
  it.each([
    {
      script: "postgres",
      sleep: "SELECT pg_sleep(30)",
      watchFrom: "postgres",
      running: "SELECT count(*) FROM pg_stat_activity WHERE query = 'SELECT pg_sleep(30)'",
    },
    {
      script: "mariadb",
      sleep: "SELECT SLEEP(30)",
      watchFrom: "information_schema",
      running: "SELECT COUNT(*) FROM PROCESSLIST WHERE INFO = 'SELECT SLEEP(30)'",
    },
  ])(
    "ends the $script session, and /api/sessions no longer lists it; the query it ran says the connection was lost",
    async ({ script, sleep, watchFrom, running }) => {
      const server = new PrivateServer(script);
      // A server away for 1.5 s is lost, rather than 5 s.
      const service = await TestService.start({ env: { TOLVANEX_LOSS_GRACE_MS: "1500" } });
      try {
        const { host, port, user, password, database } = server.address();
        const id = `perfil-${script}`;
        await service.ok("POST", "/api/connect", {
          id,
          name: script,
          kind: script === "postgres" ? "postgres" : "mysql",
          host,
          port,
          username: user,
          status: "disconnected",
          password,
          savePassword: false,
        });
        expect((await service.ok("GET", "/api/sessions")).connectionIds).toEqual([id]);
        const run = service.send("POST", `/api/connections/${id}/query`, { body: { sql: sleep, database } });
        // Watched from a query editor connection of another database, which the sleeping one does not hold up.
        const isRunning = async () =>
          Number(
            (await service.ok("POST", `/api/connections/${id}/query`, { sql: running, database: watchFrom }))
              .rows[0][0],
          ) === 1;
        expect(await until(isRunning)).toBe(true);
        server.kill();
        const lost = await run;
        const { error, messages, ...rest } = lost.json;
        expect([lost.status, error, rest]).toEqual([
          503,
          "Se perdió la conexión con el servidor de la base de datos.",
          {},
        ]);
        // A server shut down at once may still tell the run's connection why, and the run passes it on.
        expect([undefined, ["WARNING: terminating connection due to immediate shutdown command"]]).toContainEqual(
          messages,
        );
        // Until the watch gives the server up, a request that needs a new connection is refused
        // by the system: it says the same, not the system's words.
        const listing = await service.send("GET", `/api/connections/${id}/databases/${database}/tables`);
        expect([listing.status, listing.json]).toEqual([
          503,
          { error: "Se perdió la conexión con el servidor de la base de datos." },
        ]);
        expect(await sessionEnds(service, id)).toBe(true);
      } finally {
        await service.dispose();
        server.stop();
      }
    },
    60000,
  );
});

it("keeps a PostgreSQL session through a restart of the server: the next requests run", async () => {
  const server = new PrivateServer("postgres");
  const service = await TestService.start();
  try {
    const { host, port, user, password, database } = server.address();
    const id = "perfil-reiniciado";
    await service.ok("POST", "/api/connect", {
      id,
      name: "Reiniciado",
      kind: "postgres",
      host,
      port,
      username: user,
      database,
      status: "disconnected",
      password,
      savePassword: false,
    });
    await service.ok("POST", `/api/connections/${id}/query`, {
      sql: "CREATE TABLE sigue (x int PRIMARY KEY); INSERT INTO sigue VALUES (1)",
      database,
    });
    server.restart();
    const query = await service.send("POST", `/api/connections/${id}/query`, {
      body: { sql: "SELECT x FROM sigue", database },
    });
    expect([query.status, query.json.rows]).toEqual([200, [[1]]]);
    const page = await service.ok(
      "GET",
      `/api/connections/${id}/databases/${database}/tables/public.sigue/rows?page=1&pageSize=100`,
    );
    expect(page.rows).toEqual([[1]]);
    expect((await service.ok("GET", "/api/sessions")).connectionIds).toEqual([id]);
  } finally {
    await service.dispose();
    server.stop();
  }
}, 60000);

describe("a server that accepts connections and never answers", () => {
  it("fails connect and test with a time-out that names the server: PostgreSQL or MySQL, directly or through a tunnel, or SSH", async () => {
    const held: Socket[] = [];
    const silent = createServer((socket) => {
      held.push(socket);
      socket.on("error", () => undefined);
      socket.resume(); // reads, so that it closes when the client goes
    });
    await new Promise<void>((resolve) => silent.listen(0, "127.0.0.1", resolve));
    const port = (silent.address() as AddressInfo).port;
    // Attempts give up after 2 s, rather than 15.
    const service = await TestService.start({ env: { TOLVANEX_CONNECT_TIMEOUT_MS: "2000" } });
    try {
      const attempts = ["postgres", "mysql"].flatMap((kind) =>
        ["/api/connect", "/api/test-connection"].map(async (path) => {
          const profile = {
            id: `mudo-${kind}`,
            name: "Mudo",
            kind,
            host: "127.0.0.1",
            port,
            username: "nadie",
            status: "disconnected",
          };
          const reply = await service.send("POST", path, { body: { ...profile, password: "x", savePassword: false } });
          return [kind, path, reply.status, reply.json];
        }),
      );
      const throughSsh = service.send("POST", "/api/connect", {
        body: {
          id: "mudo-ssh",
          name: "Mudo",
          kind: "postgres",
          host: "127.0.0.1",
          port: pgAddress().port,
          username: "nadie",
          status: "disconnected",
          ssh: { enabled: true, host: "127.0.0.1", port, username: "nadie" },
          password: "x",
          savePassword: false,
        },
      });
      // A tunnel that reaches the silent server: the SSH server forwards, the database never answers.
      await service.ok("POST", "/api/connections/mudo-tunel/ssh-secret", { password: ssh.password(), passphrase: "" });
      const throughTunnel = ["postgres", "mysql"].map(async (kind) => {
        const reply = await service.send("POST", "/api/connect", {
          body: {
            id: "mudo-tunel",
            name: "Mudo",
            kind,
            host: "127.0.0.1",
            port,
            username: "nadie",
            status: "disconnected",
            ssh: tunnel(),
            password: "x",
            savePassword: false,
          },
        });
        return [kind, reply.status, reply.json];
      });
      const error = { error: `No se pudo conectar con el servidor 127.0.0.1:${port} (connect ETIMEDOUT).` };
      expect(await Promise.all(attempts)).toEqual([
        ["postgres", "/api/connect", 503, error],
        ["postgres", "/api/test-connection", 503, error],
        ["mysql", "/api/connect", 503, error],
        ["mysql", "/api/test-connection", 503, error],
      ]);
      expect(await Promise.all(throughTunnel)).toEqual([
        ["postgres", 503, error],
        ["mysql", 503, error],
      ]);
      const silentSsh = await throughSsh;
      expect([silentSsh.status, silentSsh.json]).toEqual([
        503,
        { error: `El servidor SSH 127.0.0.1:${port} no respondió a tiempo.` },
      ]);
      // Every client has let go of its connection, and the service is still there.
      expect(await until(async () => held.every((socket) => socket.destroyed))).toBe(true);
      expect((await service.ok("GET", "/api/sessions")).connectionIds).toEqual([]);
    } finally {
      await service.dispose();
      for (const socket of held) socket.destroy();
      silent.close();
    }
  }, 60000);
});

describe("a server that stops answering in the middle of a session", () => {
  it.each([
    ["postgres", pgAddress],
    ["mysql", mysqlAddress],
  ] as const)(
    "%s: Stop ends the run that waits on it, as cancelled",
    async (kind, address) => {
      const { host, port, user, password, database } = address();
      const relay = await SilentRelay.start({ host, port });
      // A stopped run that the server never ends is cut off after a second, rather than 10.
      const service = await TestService.start({ env: { TOLVANEX_ABANDON_AFTER_MS: "1000" } });
      try {
        const id = `perfil-callado-${kind}`;
        const profile = {
          id,
          name: "Callado",
          kind,
          host: "127.0.0.1",
          port: relay.port,
          username: user,
          database,
          status: "disconnected",
        };
        await service.ok("POST", "/api/connect", { ...profile, password, savePassword: false });
        await service.ok("POST", `/api/connections/${id}/query`, { sql: "SELECT 1", database });
        relay.stall();
        const run = service.send("POST", `/api/connections/${id}/query`, { body: { sql: "SELECT 2", database } });
        expect(
          await until(async () => (await service.send("POST", `/api/connections/${id}/query/cancel`)).status === 200),
        ).toBe(true);
        const ended = await run;
        expect([ended.status, ended.json]).toEqual([409, { error: "Consulta cancelada." }]);
      } finally {
        await service.dispose();
        relay.close();
      }
    },
    60000,
  );
});
