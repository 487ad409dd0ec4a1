// The loopback test servers of the network engines: the shared ones started by the test run
// (scripts/servers/*.sh) and private ones a test may kill.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import type { ServerAddress } from "../src/engines/serverAddress";

const scripts = resolve(__dirname, "../../scripts/servers");

function env(name: string): string {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: run the tests through scripts/test.sh`);
  return value;
}

export function pgAddress(database = env("TOLVANEX_TEST_PG_DATABASE")): ServerAddress & { database: string } {
  return {
    host: env("TOLVANEX_TEST_PG_HOST"),
    port: Number(env("TOLVANEX_TEST_PG_PORT")),
    user: env("TOLVANEX_TEST_PG_USER"),
    password: env("TOLVANEX_TEST_PG_PASSWORD"),
    database,
  };
}

export function mysqlAddress(database = env("TOLVANEX_TEST_MYSQL_DATABASE")): ServerAddress & { database: string } {
  return {
    host: env("TOLVANEX_TEST_MYSQL_HOST"),
    port: Number(env("TOLVANEX_TEST_MYSQL_PORT")),
    user: env("TOLVANEX_TEST_MYSQL_USER"),
    password: env("TOLVANEX_TEST_MYSQL_PASSWORD"),
    database,
  };
}

export const ssh = {
  host: () => env("TOLVANEX_TEST_SSH_HOST"),
  port: () => Number(env("TOLVANEX_TEST_SSH_PORT")),
  user: () => env("TOLVANEX_TEST_SSH_USER"),
  password: () => env("TOLVANEX_TEST_SSH_PASSWORD"),
  key: () => env("TOLVANEX_TEST_SSH_KEY"),
  passphrase: () => env("TOLVANEX_TEST_SSH_PASSPHRASE"),
};

/** A server of its own (script name "postgres", "mariadb" or "sshd"), for tests that kill it. */
export class PrivateServer {
  readonly dir = mkdtempSync(join(tmpdir(), "tolvanex-private-"));
  readonly env: Record<string, string> = {};

  constructor(private readonly script: string) {
    const out = execFileSync("bash", [join(scripts, `${script}.sh`), "start", this.dir], { encoding: "utf8", timeout: 60000 });
    for (const match of out.matchAll(/^export (\w+)=(.*)$/gm)) this.env[match[1]] = match[2];
  }

  /** Kills the server the hard way: no goodbye to its clients. */
  kill(): void {
    if (this.script === "postgres") {
      const base = readFileSync(join(this.dir, "postgres", "base"), "utf8").trim();
      execFileSync("runuser", ["-u", "postgres", "--", "/usr/lib/postgresql/15/bin/pg_ctl", "stop", "-D", `${base}/data`, "-m", "immediate"], {
        stdio: "ignore",
        timeout: 30000,
      });
    } else {
      const pid = Number(readFileSync(join(this.dir, this.script, `${this.script === "mariadb" ? "mariadbd" : "sshd"}.pid`), "utf8"));
      // sshd serves each connection in a child of its own: those must go too.
      for (const victim of [pid, ...descendants(pid)]) process.kill(victim, "SIGKILL");
    }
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
