import { execFileSync, spawn, type ChildProcess } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { request as httpRequest, type ClientRequest, type IncomingHttpHeaders } from "node:http";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";

const bundle = join(import.meta.dirname, "..", "dist", "server.bundle.cjs");

export interface Reply {
  status: number;
  headers: IncomingHttpHeaders;
  text: string;
  // biome-ignore lint/suspicious/noExplicitAny: replies are checked by the tests
  json: any;
}

export interface SendOptions {
  /** Sent as JSON with Content-Type application/json unless `raw` is given. */
  body?: unknown;
  /** A body sent as is, with only the headers given. */
  raw?: string | Buffer;
  headers?: Record<string, string>;
  /** Given the request as it goes out, for `readByService`. */
  onRequest?: (request: ClientRequest) => void;
}

export interface ServiceOptions {
  /** Extra environment; a value of undefined removes the variable. */
  env?: Record<string, string | undefined>;
  /** Reuse the folders (and so the data) of an earlier service. */
  folders?: ServiceFolders;
  /** A file descriptor that both output streams go to, as the window's log file does; `log`
   *  then stays empty. */
  output?: number;
}

export interface ServiceFolders {
  root: string;
  home: string;
  dataHome: string;
  dist: string;
}

export const INDEX_HTML = "<!doctype html><html><head><title>Tolvanex_DB</title></head></html>";

/** One bundled service on a free port with private folders, stopped by `stop()`. */
export class TestService {
  private output = "";

  private constructor(
    readonly port: number,
    readonly folders: ServiceFolders,
    private readonly child: ChildProcess,
  ) {
    child.stdout?.on("data", (chunk: Buffer) => (this.output += chunk.toString()));
    child.stderr?.on("data", (chunk: Buffer) => (this.output += chunk.toString()));
  }

  static async start(options: ServiceOptions = {}): Promise<TestService> {
    const folders = options.folders ?? makeFolders();
    const port = await freePort();
    const env: NodeJS.ProcessEnv = {
      ...process.env,
      HOME: folders.home,
      XDG_DATA_HOME: folders.dataHome,
      TOLVANEX_PORT: String(port),
      TOLVANEX_DIST_PATH: folders.dist,
    };
    delete env.TOLVANEX_DEV;
    for (const [name, value] of Object.entries(options.env ?? {})) {
      if (value === undefined) delete env[name];
      else env[name] = value;
    }
    const output = options.output ?? "pipe";
    const child = spawn(process.execPath, [bundle], { env, stdio: ["ignore", output, output] });
    const service = new TestService(port, folders, child);
    await service.waitUntilReady();
    return service;
  }

  get origin(): string {
    return `http://127.0.0.1:${this.port}`;
  }

  /** Resident memory of the service process now, and its peak since the last reset, in bytes. */
  memory(): { rss: number; peak: number } {
    const status = readFileSync(`/proc/${this.child.pid}/status`, "utf8");
    const kib = (name: string) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, "m").exec(status)![1]) * 1024;
    return { rss: kib("VmRSS"), peak: kib("VmHWM") };
  }

  /** Starts the peak of `memory()` again from the present resident memory. */
  resetPeakMemory(): void {
    writeFileSync(`/proc/${this.child.pid}/clear_refs`, "5");
  }

  /** Everything the service wrote to stdout and stderr so far. */
  get log(): string {
    return this.output;
  }

  /** A request with the headers a page of the service's own origin would send. */
  send(method: string, path: string, options: SendOptions = {}): Promise<Reply> {
    const headers: Record<string, string> = { Host: `127.0.0.1:${this.port}`, ...options.headers };
    let body: string | Buffer | undefined = options.raw;
    if (body === undefined && options.body !== undefined) {
      body = JSON.stringify(options.body);
      headers["Content-Type"] ??= "application/json";
    }
    return send(this.port, method, path, headers, body, options.onRequest);
  }

  /** Sends and expects a 2xx reply, returning its JSON. */
  // biome-ignore lint/suspicious/noExplicitAny: replies are checked by the tests
  async ok(method: string, path: string, body?: unknown): Promise<any> {
    const reply = await this.send(method, path, { body });
    if (reply.status < 200 || reply.status > 299) {
      throw new Error(`${method} ${path} answered ${reply.status}: ${reply.text}`);
    }
    return reply.json;
  }

  async stop(): Promise<void> {
    if (this.child.exitCode !== null || this.child.signalCode !== null) return;
    const exited = new Promise((resolve) => this.child.once("exit", resolve));
    this.child.kill("SIGTERM");
    const timer = setTimeout(() => this.child.kill("SIGKILL"), 5000);
    await exited;
    clearTimeout(timer);
  }

  /** Stops the service and removes its folders. */
  async dispose(): Promise<void> {
    await this.stop();
    rmSync(this.folders.root, { recursive: true, force: true });
  }

  private async waitUntilReady(): Promise<void> {
    const deadline = Date.now() + 15_000;
    while (Date.now() < deadline) {
      if (this.child.exitCode !== null) throw new Error(`the service exited at start:\n${this.output}`);
      try {
        if ((await this.send("GET", "/api/sessions")).status === 200) return;
      } catch {
        // not listening yet
      }
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    await this.stop();
    throw new Error(`the service did not answer within 15 s:\n${this.output}`);
  }
}

export function makeFolders(): ServiceFolders {
  const root = mkdtempSync(join(tmpdir(), "tolvanex-service-test-"));
  const folders = { root, home: join(root, "home"), dataHome: join(root, "data"), dist: join(root, "dist") };
  for (const dir of [folders.home, folders.dataHome, folders.dist]) mkdirSync(dir, { recursive: true });
  writeFileSync(join(folders.dist, "index.html"), INDEX_HTML);
  return folders;
}

/** A raw HTTP request, with exactly the headers given (fetch would add or refuse some). */
export function send(
  port: number,
  method: string,
  path: string,
  headers: Record<string, string>,
  body?: string | Buffer,
  onRequest?: (request: ClientRequest) => void,
): Promise<Reply> {
  if (body !== undefined && !Object.keys(headers).some((h) => h.toLowerCase() === "content-length")) {
    headers = { ...headers, "Content-Length": String(Buffer.byteLength(body)) };
  }
  return new Promise((resolve, reject) => {
    // A connection of its own per request: a kept-alive one left idle while a slow step ran (a
    // server starting) may be closed by the service just as the next request goes out on it.
    const req = httpRequest(
      { host: "127.0.0.1", port, method, path, headers, setHost: false, timeout: 20_000, agent: false },
      (res) => {
        const chunks: Buffer[] = [];
        res.on("data", (chunk: Buffer) => chunks.push(chunk));
        res.on("end", () => {
          const text = Buffer.concat(chunks).toString("utf8");
          let json: unknown;
          try {
            json = JSON.parse(text);
          } catch {
            json = undefined;
          }
          resolve({ status: res.statusCode ?? 0, headers: res.headers, text, json });
        });
        res.on("error", reject);
      },
    );
    req.on("timeout", () => req.destroy(new Error(`${method} ${path} timed out`)));
    req.on("error", reject);
    onRequest?.(req);
    req.end(body);
  });
}

/** Resolves true once `check` does, false when `ms` pass first. */
export async function until(check: () => Promise<boolean>, ms = 10_000): Promise<boolean> {
  const deadline = Date.now() + ms;
  while (Date.now() < deadline) {
    if (await check()) return true;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  return false;
}

/** Resolves once the service has read the whole of `request` from its connection: the request is
 *  in the service's hands, whatever its route then does, and a test may go on as if it had come. */
export async function readByService(request: ClientRequest): Promise<void> {
  if (!request.writableFinished) await new Promise((resolve) => request.once("finish", resolve));
  const read = async () => {
    const own = request.socket?.localPort;
    if (own === undefined) return false;
    // Each end of the connection: its state, unread bytes, unacknowledged bytes, own and peer address.
    const ends = execFileSync("ss", ["-Htn", `( sport = :${own} or dport = :${own} )`], { encoding: "utf8" })
      .trim()
      .split("\n")
      .filter(Boolean)
      .map((line) => line.trim().split(/\s+/));
    const client = ends.find((end) => end[3]?.endsWith(`:${own}`));
    const server = ends.find((end) => end[4]?.endsWith(`:${own}`));
    return client?.[2] === "0" && server?.[1] === "0";
  };
  if (!(await until(read))) throw new Error("the service did not read the request");
}

function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = createServer().listen(0, "127.0.0.1", () => {
      const address = server.address();
      server.close(() =>
        typeof address === "object" && address ? resolve(address.port) : reject(new Error("no port")),
      );
    });
  });
}
