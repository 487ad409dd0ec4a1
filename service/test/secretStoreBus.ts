// A D-Bus session bus of the test's own, with no service that could be started on demand,
// and optionally a Secret Service (gnome-keyring) on it: the service under test can then be
// given an empty bus, or a store that the test stops and resumes at will.
import { spawn, type ChildProcess } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";

export class PrivateBus {
  private keyring: ChildProcess | null = null;

  private constructor(
    readonly address: string,
    private readonly dir: string,
    private readonly daemon: ChildProcess,
  ) {}

  static async start(): Promise<PrivateBus> {
    const dir = mkdtempSync(join(tmpdir(), "tolvanex-bus-"));
    const config = join(dir, "bus.conf");
    // No <servicedir>: nothing is started on demand, so the bus stays empty unless we add to it.
    writeFileSync(
      config,
      `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
        "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
      <busconfig>
        <type>session</type>
        <listen>unix:path=${join(dir, "bus")}</listen>
        <auth>EXTERNAL</auth>
        <policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
      </busconfig>`,
    );
    const daemon = spawn("dbus-daemon", ["--config-file", config, "--nofork", "--print-address=1"], {
      stdio: ["ignore", "pipe", "inherit"],
    });
    const address = await new Promise<string>((resolve, reject) => {
      createInterface({ input: daemon.stdout! }).once("line", resolve);
      daemon.once("exit", (code) => reject(new Error(`dbus-daemon exited with ${code}`)));
    });
    return new PrivateBus(address, dir, daemon);
  }

  /** Starts a gnome-keyring Secret Service on the bus and waits until it answers. Unlocked,
   *  its keyring is opened with its password; locked, it is left shut, and with no prompter on
   *  the bus every request to open it is dismissed, as when the user closes the prompt. */
  async startSecretService(state: "unlocked" | "locked" = "unlocked"): Promise<void> {
    const home = join(this.dir, "keyring");
    const run = join(this.dir, "run");
    mkdirSync(home, { recursive: true });
    mkdirSync(run, { recursive: true, mode: 0o700 });
    const env = {
      ...process.env,
      DBUS_SESSION_BUS_ADDRESS: this.address,
      HOME: home,
      XDG_DATA_HOME: home,
      XDG_RUNTIME_DIR: run,
    };
    const unlock = state === "unlocked" ? ["--unlock"] : [];
    this.keyring = spawn("gnome-keyring-daemon", ["--foreground", ...unlock, "--components=secrets"], {
      env,
      stdio: ["pipe", "ignore", "ignore"],
    });
    this.keyring.stdin!.end(state === "unlocked" ? "clave-del-llavero-de-prueba" : "");
    for (let i = 0; i < 100; i++) {
      if (await this.hasSecretService()) return;
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    throw new Error("the Secret Service did not appear on the private bus");
  }

  /** Ends the Secret Service; its keyring stays on disk for the next start. */
  async stopSecretService(): Promise<void> {
    const keyring = this.keyring;
    if (!keyring || keyring.exitCode !== null || keyring.signalCode !== null) return;
    const exited = new Promise((resolve) => keyring.once("exit", resolve));
    keyring.kill("SIGCONT");
    keyring.kill("SIGTERM");
    await exited;
    for (let i = 0; i < 100 && (await this.hasSecretService()); i++)
      await new Promise((resolve) => setTimeout(resolve, 100));
  }

  /** Freezes (true) or resumes (false) the Secret Service: a store that hangs in every call. */
  freezeSecretService(frozen: boolean): void {
    this.keyring?.kill(frozen ? "SIGSTOP" : "SIGCONT");
  }

  async stop(): Promise<void> {
    for (const child of [this.keyring, this.daemon]) {
      if (!child || child.exitCode !== null || child.signalCode !== null) continue;
      const exited = new Promise((resolve) => child.once("exit", resolve));
      child.kill("SIGCONT");
      child.kill("SIGTERM");
      await exited;
    }
    rmSync(this.dir, { recursive: true, force: true });
  }

  private hasSecretService(): Promise<boolean> {
    return new Promise((resolve) => {
      const probe = spawn(
        "dbus-send",
        [
          `--bus=${this.address}`,
          "--print-reply",
          "--dest=org.freedesktop.DBus",
          "/org/freedesktop/DBus",
          "org.freedesktop.DBus.NameHasOwner",
          "string:org.freedesktop.secrets",
        ],
        { stdio: ["ignore", "pipe", "ignore"] },
      );
      let out = "";
      probe.stdout!.on("data", (chunk: Buffer) => (out += chunk.toString()));
      probe.on("exit", () => resolve(out.includes("boolean true")));
    });
  }
}
