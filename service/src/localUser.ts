// Every user of the machine can reach 127.0.0.1, and the service acts with its own user's
// sessions and secrets: a client must run as that user. On Linux the kernel's table of TCP
// sockets names the user that owns the client's end of a loopback connection.
import { readFile } from "node:fs/promises";
import type { Socket } from "node:net";
import { endianness } from "node:os";

const SOCKET_TABLE = "/proc/net/tcp";

/** Connections waiting for a read of the table. One read serves every connection that was
 *  waiting when it began, so that a burst of connections costs a few reads only. */
let waiting: { client: string; service: string; resolve(uid: number | null | undefined): void }[] = [];
let reading = false;

/** The uid owning the socket from `client` to `service` (table addresses): null when the table
 *  has no such socket, undefined when there is no table to read. */
function ownerOf(client: string, service: string): Promise<number | null | undefined> {
  return new Promise((resolve) => {
    waiting.push({ client, service, resolve });
    if (!reading) void readForWaiting();
  });
}

async function readForWaiting(): Promise<void> {
  reading = true;
  while (waiting.length > 0) {
    const batch = waiting;
    waiting = [];
    // A system without the table cannot tell its users apart; there the guard alone applies.
    const table = await readFile(SOCKET_TABLE, "latin1").catch(() => null);
    const owners = table === null ? null : socketOwners(table);
    for (const { client, service, resolve } of batch)
      resolve(owners === null ? undefined : (owners.get(`${client} ${service}`) ?? null));
  }
  reading = false;
}

/** TIME_WAIT: a closed connection's entry, which no longer names its user. */
const TIME_WAIT = "06";

/** "local remote" → uid, for every socket of the table that has an owner. */
function socketOwners(table: string): Map<string, number> {
  const owners = new Map<string, number>();
  for (const line of table.split("\n").slice(1)) {
    const fields = line.trim().split(/\s+/);
    if (fields.length > 7 && fields[3] !== TIME_WAIT) owners.set(`${fields[1]} ${fields[2]}`, Number(fields[7]));
  }
  return owners;
}

/** An IPv4 address and port as the table writes them: the address as a 32-bit word in the
 *  machine's byte order, the port in network order ("0100007F:1F97" on x86). */
function tableAddress(ip: string, port: number): string {
  const bytes = ip.split(".").map(Number);
  if (endianness() === "LE") bytes.reverse();
  const hex = (value: number, digits: number) => value.toString(16).toUpperCase().padStart(digits, "0");
  return `${bytes.map((b) => hex(b, 2)).join("")}:${hex(port, 4)}`;
}

const verdicts = new WeakMap<Socket, Promise<boolean>>();

/** Whether the client at the other end of `socket` runs as the service's user; asked once
 *  per connection. */
export function fromServiceUser(socket: Socket): Promise<boolean> {
  let verdict = verdicts.get(socket);
  if (verdict === undefined) {
    verdict = check(socket);
    verdicts.set(socket, verdict);
  }
  return verdict;
}

async function check(socket: Socket): Promise<boolean> {
  const own = process.getuid?.();
  if (own === undefined) return true;
  const { remoteAddress, remotePort, localAddress, localPort } = socket;
  if (!remoteAddress || !remotePort || !localAddress || !localPort) return false;
  // The client's end of the connection: its own address first, the service's second.
  const owner = await ownerOf(tableAddress(remoteAddress, remotePort), tableAddress(localAddress, localPort));
  return owner === undefined || owner === own;
}
