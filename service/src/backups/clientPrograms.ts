// The database servers' own client programs (pg_dump, psql, mariadb-dump, mariadb…): found
// on the service's PATH when installed, and run as children whose output streams through the
// service. Passwords reach them through their environment, never their command line.
import { execFile, spawn } from "node:child_process";
import { constants, promises as fs } from "node:fs";
import path from "node:path";
import type { Readable } from "node:stream";
import type { DumpConnection } from "./sqlDump";

/** The first executable file called `name` on the PATH, or null. */
export async function findProgram(name: string): Promise<string | null> {
  for (const dir of (process.env.PATH ?? "").split(path.delimiter)) {
    if (!path.isAbsolute(dir)) continue; // a relative PATH entry would depend on the working folder
    const file = path.join(dir, name);
    if (
      await fs.access(file, constants.X_OK).then(
        () => true,
        () => false,
      )
    )
      return file;
  }
  return null;
}

/** What `program --version` prints, or "" when it cannot run. */
export function programVersion(program: string): Promise<string> {
  return new Promise((resolve) => {
    execFile(program, ["--version"], { timeout: 10_000 }, (error, stdout) => resolve(error ? "" : stdout.trim()));
  });
}

/** The first of `names` installed whose version text `fits`; null when none does. */
export async function findFittingProgram(names: string[], fits: (version: string) => boolean): Promise<string | null> {
  for (const name of names) {
    const program = await findProgram(name);
    if (program && fits(await programVersion(program))) return program;
  }
  return null;
}

export interface ClientRun {
  program: string;
  args: string[];
  /** Added to the service's environment (passwords go here). */
  env: Record<string, string>;
  signal: AbortSignal;
  /** Where its standard output goes: a file descriptor it writes itself, or a function that
   *  receives it in order (the program waits while a call is pending). Without it the output
   *  is read and dropped. */
  output?: number | ((chunk: Buffer) => Promise<void>);
  /** Fed to its standard input. */
  input?: Readable;
  /** Called with each line of its error output as it comes. */
  onErrorLine?: (line: string) => void;
  /** The message for the user when it ends in failure, from its error output. */
  failure: (errorLines: string[]) => string;
}

const KEPT_ERROR_LINES = 200;
const KILL_GRACE_MS = 2000;

/** Runs a client program to its end. Fails with `failure`'s message when it exits with an
 *  error, and with the abort reason (after ending it) when `signal` aborts. */
export function runClient(run: ClientRun): Promise<void> {
  run.signal.throwIfAborted();
  const child = spawn(run.program, run.args, {
    env: { ...process.env, ...run.env },
    stdio: [run.input ? "pipe" : "ignore", typeof run.output === "number" ? run.output : "pipe", "pipe"],
  });
  const errorLines: string[] = [];
  let partial = "";
  child.stderr!.setEncoding("utf8");
  child.stderr!.on("data", (text: string) => {
    const lines = (partial + text).split("\n");
    partial = lines.pop() ?? "";
    for (const line of lines) takeErrorLine(line);
  });
  const takeErrorLine = (line: string) => {
    errorLines.push(line);
    if (errorLines.length > KEPT_ERROR_LINES) errorLines.shift();
    run.onErrorLine?.(line);
  };

  let killTimer: NodeJS.Timeout | undefined;
  const stop = () => {
    child.kill("SIGTERM");
    killTimer ??= setTimeout(() => child.kill("SIGKILL"), KILL_GRACE_MS);
  };
  // A failure of ours (reading its input, taking its output) ends it and is what it failed with.
  let ownFailure: unknown = null;
  const failWith = (error: unknown) => {
    ownFailure ??= error;
    stop();
  };
  run.signal.addEventListener("abort", stop, { once: true });
  if (run.input) {
    // A program that stops early (an error in the file) closes its input: that is not a fault
    // of its own, its exit status tells what happened.
    child.stdin!.on("error", () => undefined);
    run.input.on("error", failWith);
    run.input.pipe(child.stdin!);
  }

  const take = typeof run.output === "function" ? run.output : undefined;
  const reading = (async () => {
    if (!child.stdout) return;
    for await (const chunk of child.stdout as AsyncIterable<Buffer>) {
      if (ownFailure !== null) continue;
      await take?.(chunk).catch(failWith);
    }
  })();

  return new Promise<void>((resolve, reject) => {
    child.once("error", (error) => reject(error)); // it could not start at all
    child.once("close", (code) => {
      void reading.finally(() => {
        clearTimeout(killTimer);
        run.signal.removeEventListener("abort", stop);
        if (partial) takeErrorLine(partial);
        if (run.signal.aborted) reject(run.signal.reason);
        else if (ownFailure !== null) reject(ownFailure);
        else if (code !== 0) reject(new Error(run.failure(errorLines)));
        else resolve();
      });
    });
  });
}

/** A libpq connection string with every value quoted. */
export function connectionString(conn: DumpConnection, applicationName: string): string {
  const quote = (value: string | number) => `'${String(value).replace(/[\\']/g, (c) => `\\${c}`)}'`;
  const settings = {
    host: conn.host,
    port: conn.port,
    user: conn.user,
    dbname: conn.database,
    application_name: applicationName,
  };
  return Object.entries(settings)
    .map(([key, value]) => `${key}=${quote(value)}`)
    .join(" ");
}

/** The server's own message out of a libpq program's error output ("pg_dump: error: query
 *  failed: ERROR:  permission denied…" gives "permission denied…"). */
export function serverMessage(lines: string[], program: string): string {
  const line = lines.find((l) => l.startsWith(`${program}: error: `)) ?? lines.find((l) => l.trim() !== "") ?? "";
  const text = line.replace(`${program}: error: `, "");
  const server = text.match(/(?:ERROR|FATAL):\s+(.*)$/);
  return (server ? server[1] : text).trim() || `${program} terminó con un error.`;
}

/** The server's message out of the MariaDB/MySQL programs' error output. */
export function mysqlProgramMessage(lines: string[]): string {
  const line = [...lines].reverse().find((l) => /error|couldn't/i.test(l)) ?? lines.find((l) => l.trim() !== "") ?? "";
  const quoted =
    line.match(/Got error: \d+: "(.*)"/) ??
    line.match(/Couldn't execute '.*': (.*?)(?: \(\d+\))?$/s) ??
    line.match(/^ERROR \d+ \([^)]*\)(?: at line \d+)?: (.*)$/);
  return (
    (quoted ? quoted[1] : line.replace(/^[\w-]+: /, "")).trim() ||
    "El programa de la base de datos terminó con un error."
  );
}
