// The loopback test servers of the network engines: the shared ones started by the test run
// (scripts/servers/*.sh) and private ones a test may kill.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createConnection, createServer, type Server, type Socket } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import mysql from "mysql2/promise";
import pg from "pg";
import type { ServerAddress } from "../src/engines/serverAddress";

const scripts = resolve(__dirname, "../../scripts/servers");

function env(name: string): string {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: run the tests through scripts/test.sh`);
  return value;
}

/** The address a server script exports as TOLVANEX_TEST_<PG|MYSQL>_*, read through `vars`. */
function exportedAddress(
  engine: "PG" | "MYSQL",
  vars: (name: string) => string,
  database = vars(`TOLVANEX_TEST_${engine}_DATABASE`),
): ServerAddress & { database: string } {
  const member = (name: string) => vars(`TOLVANEX_TEST_${engine}_${name}`);
  return {
    host: member("HOST"),
    port: Number(member("PORT")),
    user: member("USER"),
    password: member("PASSWORD"),
    database,
  };
}

export const pgAddress = (database?: string) => exportedAddress("PG", env, database);
export const mysqlAddress = (database?: string) => exportedAddress("MYSQL", env, database);

export const ssh = {
  host: () => env("TOLVANEX_TEST_SSH_HOST"),
  port: () => Number(env("TOLVANEX_TEST_SSH_PORT")),
  user: () => env("TOLVANEX_TEST_SSH_USER"),
  password: () => env("TOLVANEX_TEST_SSH_PASSWORD"),
  key: () => env("TOLVANEX_TEST_SSH_KEY"),
  passphrase: () => env("TOLVANEX_TEST_SSH_PASSPHRASE"),
};

/** How many statements holding `text` other sessions of the PostgreSQL test server run. */
export async function pgRunning(text: string): Promise<number> {
  const admin = new pg.Client(pgAddress());
  await admin.connect();
  try {
    const { rows } = await admin.query(
      "SELECT count(*)::int AS n FROM pg_stat_activity WHERE pid <> pg_backend_pid() AND state <> 'idle' AND strpos(query, $1) > 0",
      [text],
    );
    return rows[0].n;
  } finally {
    await admin.end();
  }
}

/** The same on the MariaDB test server. */
export async function mysqlRunning(text: string): Promise<number> {
  const admin = await mysql.createConnection(mysqlAddress());
  try {
    const [rows] = await admin.query(
      "SELECT COUNT(*) AS n FROM information_schema.PROCESSLIST WHERE ID <> CONNECTION_ID() AND INSTR(INFO, ?) > 0",
      [text],
    );
    return Number((rows as { n: number }[])[0].n);
  } finally {
    await admin.end();
  }
}

/** A server of its own (script name "postgres", "mariadb" or "sshd"), for tests that kill it. */
export class PrivateServer {
  readonly dir = mkdtempSync(join(tmpdir(), "tolvanex-private-"));
  readonly env: Record<string, string> = {};

  constructor(private readonly script: string) {
    const out = execFileSync("bash", [join(scripts, `${script}.sh`), "start", this.dir], {
      encoding: "utf8",
      timeout: 60000,
    });
    for (const match of out.matchAll(/^export (\w+)=(.*)$/gm)) this.env[match[1]] = match[2];
  }

  /** Where the database server ("postgres" or "mariadb") listens, for its test user. */
  address(): ServerAddress & { database: string } {
    return exportedAddress(this.script === "postgres" ? "PG" : "MYSQL", (name) => this.env[name]);
  }

  killed = false;

  /** Kills the server the hard way: no goodbye to its clients. */
  kill(): void {
    this.killed = true;
    if (this.script === "postgres") {
      const base = readFileSync(join(this.dir, "postgres", "base"), "utf8").trim();
      execFileSync(
        "runuser",
        ["-u", "postgres", "--", "/usr/lib/postgresql/15/bin/pg_ctl", "stop", "-D", `${base}/data`, "-m", "immediate"],
        {
          stdio: "ignore",
          timeout: 30000,
        },
      );
    } else {
      const pid = Number(
        readFileSync(join(this.dir, this.script, `${this.script === "mariadb" ? "mariadbd" : "sshd"}.pid`), "utf8"),
      );
      // sshd serves each connection in a child of its own: those must go too.
      for (const victim of [pid, ...descendants(pid)]) process.kill(victim, "SIGKILL");
    }
  }

  /** Restarts the PostgreSQL server as an administrator would: its clients are told to go,
   *  and it is back on the same port when this returns. */
  restart(): void {
    const base = readFileSync(join(this.dir, "postgres", "base"), "utf8").trim();
    execFileSync(
      "runuser",
      [
        "-u",
        "postgres",
        "--",
        "/usr/lib/postgresql/15/bin/pg_ctl",
        "restart",
        "-D",
        `${base}/data`,
        "-m",
        "fast",
        "-w",
        "-t",
        "30",
      ],
      {
        stdio: "ignore",
        timeout: 60000,
      },
    );
  }

  stop(): void {
    execFileSync("bash", [join(scripts, `${this.script}.sh`), "stop", this.dir], { stdio: "ignore", timeout: 60000 });
    rmSync(this.dir, { recursive: true, force: true });
  }
}

function descendants(pid: number): number[] {
  const pairs = execFileSync("ps", ["-e", "-o", "pid=,ppid="], { encoding: "utf8" })
    .trim()
    .split("\n")
    .map((line) => line.trim().split(/\s+/).map(Number));
  const children = pairs.filter(([, parent]) => parent === pid).map(([child]) => child);
  return children.flatMap((child) => [child, ...descendants(child)]);
}

/** A TCP relay to a server that can go silent: once `stall` is called it passes no more bytes
 *  either way and holds every connection open, old and new, as a network that stops answering. */
export class SilentRelay {
  private readonly sockets = new Set<Socket>();
  private stalled = false;
  private constructor(
    private readonly server: Server,
    readonly port: number,
  ) {}

  static async start(target: { host: string; port: number }): Promise<SilentRelay> {
    let relay!: SilentRelay;
    const server = createServer((client) => {
      relay.hold(client);
      if (relay.stalled) return;
      const upstream = createConnection(target.port, target.host);
      relay.hold(upstream);
      client.pipe(upstream).pipe(client);
    });
    await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
    relay = new SilentRelay(server, (server.address() as { port: number }).port);
    return relay;
  }

  stall(): void {
    this.stalled = true;
    for (const socket of this.sockets) {
      socket.unpipe();
      socket.pause();
    }
  }

  close(): void {
    for (const socket of this.sockets) socket.destroy();
    this.server.close();
  }

  private hold(socket: Socket): void {
    this.sockets.add(socket);
    socket.on("error", () => socket.destroy());
    socket.on("close", () => this.sockets.delete(socket));
  }
}

/** A name no other test run uses. */
export function uniqueName(prefix: string): string {
  return `${prefix}_${process.pid}_${Math.random().toString(36).slice(2, 8)}`;
}

/** Resolves true when `promise` settles within `ms`, false otherwise. */
export async function settlesWithin(promise: Promise<unknown>, ms: number): Promise<boolean> {
  let timer: NodeJS.Timeout | undefined;
  const timeout = new Promise<boolean>((done) => (timer = setTimeout(() => done(false), ms)));
  try {
    return await Promise.race([promise.then(() => true), timeout]);
  } finally {
    clearTimeout(timer);
  }
}
