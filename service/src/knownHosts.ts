// The SSH servers this service has met, one "host:port keytype base64" line each, in the
// service's private folder. A server is trusted on first use; a different key later is refused.
import { readFile } from "node:fs/promises";
import { join } from "node:path";
import { writeFileAtomically } from "./atomicFile";
import { dataDir } from "./dataDir";

export type HostKeyVerdict = "known" | "recorded" | "changed";

export function knownHostsPath(): string {
  return join(dataDir(), "known_hosts");
}

/** The key type that an SSH host key blob names first ("ssh-ed25519", "ssh-rsa", …). */
function hostKeyType(blob: Buffer): string {
  if (blob.length < 4) return "unknown";
  const length = blob.readUInt32BE(0);
  return blob.toString("latin1", 4, Math.min(blob.length, 4 + length));
}

// Lookups and writes of this process run one after another, so two first connections at
// once both end up in the file.
let queue: Promise<unknown> = Promise.resolve();

/** Checks `key` of the server at host:port against the file and records it when the server is new. */
export function verifyHostKey(file: string, host: string, port: number, key: Buffer): Promise<HostKeyVerdict> {
  const run = queue.then(() => check(file, `${host.toLowerCase()}:${port}`, hostKeyType(key), key.toString("base64")));
  queue = run.catch(() => undefined);
  return run;
}

async function check(file: string, hostPort: string, type: string, base64: string): Promise<HostKeyVerdict> {
  const lines = await readLines(file);
  // A file edited by hand may hold comments, Windows line ends or runs of spaces.
  const known = lines
    .filter((line) => !line.trimStart().startsWith("#"))
    .map((line) => line.trim().split(/\s+/))
    .filter((fields) => fields[0] === hostPort);
  if (known.some(([, t, k]) => t === type && k === base64)) return "known";
  // Any other key recorded for this server, of this type or another, means it is not the one we met.
  if (known.length > 0) return "changed";
  await writeFileAtomically(file, `${[...lines, `${hostPort} ${type} ${base64}`].join("\n")}\n`);
  return "recorded";
}

async function readLines(file: string): Promise<string[]> {
  try {
    return (await readFile(file, "utf8")).split("\n").filter((line) => line.trim() !== "");
  } catch (error) {
    if ((error as NodeJS.ErrnoException).code === "ENOENT") return [];
    throw error;
  }
}
