// Helpers of the backup tests: a file sink for the dump functions and a reader of the
// progress stream that can abort mid-way like the window's Stop button.
import { execFile } from "node:child_process";
import { createWriteStream, existsSync, openSync, readdirSync } from "node:fs";
import { request } from "node:http";
import { join } from "node:path";
import type { DumpSink } from "../src/engines/engine";

export interface RecordingSink extends DumpSink {
  events: { percent: number; message: string }[];
  close(): Promise<void>;
}

/** A sink that writes to `filePath` and records every progress report. */
export function fileSink(filePath: string, signal = new AbortController().signal): RecordingSink {
  const fd = openSync(filePath, "w");
  const out = createWriteStream("", { fd });
  const events: { percent: number; message: string }[] = [];
  return {
    signal,
    events,
    // Like the service's sink, a write after cancellation fails.
    write: (chunk) =>
      new Promise((resolve, reject) => {
        signal.throwIfAborted();
        out.write(chunk, (error) => (error ? reject(error) : resolve()));
      }),
    progress: (percent, message) => events.push({ percent, message }),
    descriptor: () => new Promise((resolve) => out.write("", () => resolve(fd))),
    close: () => new Promise((resolve) => out.end(resolve)),
  };
}

export interface StreamReply {
  status: number;
  headers: Record<string, string | string[] | undefined>;
  text: string;
  /** Set when the client aborted the request. */
  aborted: boolean;
}

/** POSTs a backup creation with no body and reads the whole reply, or aborts as soon as a
 *  line matching `abortAt` arrives. */
export function postBackup(port: number, path: string, abortAt?: RegExp): Promise<StreamReply> {
  return postStream(port, path, undefined, abortAt);
}

/** POSTs a restore of the backup at `backupPath` into `target`, read like a backup's reply. */
export function postRestore(port: number, backupPath: string, target: string, abortAt?: RegExp): Promise<StreamReply> {
  return postStream(port, `${backupPath}/restore`, { target }, abortAt);
}

function postStream(port: number, path: string, body: object | undefined, abortAt?: RegExp): Promise<StreamReply> {
  const json = body === undefined ? undefined : JSON.stringify(body);
  const headers: Record<string, string> = { Host: `127.0.0.1:${port}` };
  if (json !== undefined)
    Object.assign(headers, { "Content-Type": "application/json", "Content-Length": String(Buffer.byteLength(json)) });
  return new Promise((resolve, reject) => {
    const req = request({ host: "127.0.0.1", port, method: "POST", path, headers, timeout: 60_000 }, (res) => {
      let text = "";
      res.setEncoding("utf8");
      res.on("data", (chunk: string) => {
        text += chunk;
        if (abortAt?.test(text)) {
          req.destroy();
          resolve({ status: res.statusCode ?? 0, headers: res.headers, text, aborted: true });
        }
      });
      res.on("end", () => resolve({ status: res.statusCode ?? 0, headers: res.headers, text, aborted: false }));
      res.on("error", () => undefined);
    });
    req.on("timeout", () => req.destroy(new Error(`POST ${path} timed out`)));
    req.on("error", (error) => {
      if (!abortAt) reject(error);
    });
    req.end(json);
  });
}

/** A GET whose reply body is kept as bytes. */
export function getBytes(
  port: number,
  path: string,
): Promise<{ status: number; headers: Record<string, string | string[] | undefined>; body: Buffer }> {
  return new Promise((resolve, reject) => {
    const req = request(
      { host: "127.0.0.1", port, path, headers: { Host: `127.0.0.1:${port}` }, timeout: 20_000 },
      (res) => {
        const chunks: Buffer[] = [];
        res.on("data", (chunk: Buffer) => chunks.push(chunk));
        res.on("end", () =>
          resolve({ status: res.statusCode ?? 0, headers: res.headers, body: Buffer.concat(chunks) }),
        );
      },
    );
    req.on("timeout", () => req.destroy(new Error(`GET ${path} timed out`)));
    req.on("error", reject);
    req.end();
  });
}

/** The JSON events of a progress stream; every line must be whole and end in "\n". */
export function streamEvents(text: string): Record<string, unknown>[] {
  if (!text.endsWith("\n"))
    throw new Error(`the stream does not end with a line feed: ${JSON.stringify(text.slice(-80))}`);
  return text
    .slice(0, -1)
    .split("\n")
    .map((line) => JSON.parse(line) as Record<string, unknown>);
}

/** Every entry of the backups folder tree under the service's data folder, hidden ones included. */
export function backupEntries(dataHome: string): string[] {
  const root = join(dataHome, "com.tolvanex.db", "backups");
  if (!existsSync(root)) return [];
  return readdirSync(root, { recursive: true, withFileTypes: true })
    .filter((e) => e.isFile())
    .map((e) => join(e.parentPath, e.name));
}

/** Polls `check` until it holds or `ms` pass. */
export async function eventually(check: () => boolean | Promise<boolean>, ms = 10_000): Promise<boolean> {
  const deadline = Date.now() + ms;
  while (!(await check())) {
    if (Date.now() > deadline) return false;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  return true;
}

/** Runs a command-line client, failing with its error output. */
export function run(file: string, args: string[], env: Record<string, string> = {}, input?: string): Promise<string> {
  return new Promise((resolve, reject) => {
    const child = execFile(
      file,
      args,
      { env: { ...process.env, ...env }, timeout: 120_000, maxBuffer: 64 << 20 },
      (error, stdout, stderr) =>
        error ? reject(new Error(`${file} failed: ${stderr || error.message}`)) : resolve(stdout),
    );
    if (input !== undefined) child.stdin!.end(input);
  });
}
