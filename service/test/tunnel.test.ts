// The local end of an SSH tunnel: a port on 127.0.0.1 that every user of the machine can reach.
import { execFile } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { createServer, type AddressInfo } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, expect, it } from "vitest";
import { openTunnel } from "../src/tunnel";
import { ssh } from "./netServers";

const folder = mkdtempSync(join(tmpdir(), "tolvanex-tunnel-"));
afterAll(() => rmSync(folder, { recursive: true, force: true }));

/** What a client started as `uid` reads from 127.0.0.1:`port` until the connection ends. */
function readAs(uid: number | undefined, port: number): Promise<string> {
  const script = `const s = require("net").connect(${port}, "127.0.0.1"); let t = ""; s.on("data", (c) => (t += c)); s.on("error", () => {}); s.on("close", () => console.log(JSON.stringify(t)));`;
  const user = uid === undefined ? {} : { uid, gid: uid };
  return new Promise((resolve, reject) =>
    execFile(process.execPath, ["-e", script], { ...user, cwd: "/" }, (error, out) =>
      error ? reject(error) : resolve(JSON.parse(out)),
    ),
  );
}

// Needs the right to start a process as another user.
it.runIf(process.getuid?.() === 0)("forwards the connections of the service's own user only", async () => {
  const target = createServer((socket) => socket.end("hola"));
  await new Promise<void>((resolve) => target.listen(0, "127.0.0.1", resolve));
  const settings = {
    host: ssh.host(),
    port: ssh.port(),
    username: ssh.user(),
    password: ssh.password(),
    passphrase: "",
  };
  const tunnel = await openTunnel(
    settings,
    { host: "127.0.0.1", port: (target.address() as AddressInfo).port },
    join(folder, "known_hosts"),
  );
  try {
    expect(await readAs(undefined, tunnel.localPort)).toBe("hola");
    expect(await readAs(65534, tunnel.localPort)).toBe("");
  } finally {
    await tunnel.close();
    target.close();
  }
});
