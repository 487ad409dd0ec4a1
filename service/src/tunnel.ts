// SSH tunnels for the network engines: a local port on 127.0.0.1, chosen by the system, whose
// connections the SSH server forwards to the database host and port as it sees them. Only the
// service's own user gets through: any user of the machine can reach the port.
import { readFile } from "node:fs/promises";
import { createServer, type Server, type Socket } from "node:net";
import { Client, utils, type ConnectConfig } from "ssh2";
import { diskProblem, expandHome } from "./dataDir";
import { invalid, unavailable } from "./errors";
import { knownHostsPath, verifyHostKey } from "./knownHosts";
import { fromServiceUser } from "./localUser";
import { timings } from "./timings";

export interface TunnelSettings {
  host: string;
  port: number;
  username: string;
  privateKeyPath?: string;
  password: string;
  passphrase: string;
}

export interface Tunnel {
  localPort: number;
  /** Resolves when the SSH connection ends, for whatever reason. */
  closed: Promise<void>;
  /** Why the SSH server last refused to forward a connection, if it did. */
  forwardError(): string | null;
  close(): Promise<void>;
}

export async function openTunnel(
  ssh: TunnelSettings,
  target: { host: string; port: number },
  knownHosts: string = knownHostsPath(),
): Promise<Tunnel> {
  const config = await authConfig(ssh);
  const client = new Client();
  let refusal: string | null = null;
  config.hostVerifier = (key: Buffer, verify: (valid: boolean) => void) => {
    verifyHostKey(knownHosts, ssh.host, ssh.port, key).then(
      (verdict) => {
        if (verdict === "changed") {
          refusal =
            `La clave del servidor SSH ${ssh.host} cambió. Por seguridad no se estableció la conexión. ` +
            `Si sabes que su clave cambió, borra su línea de ${knownHosts} y vuelve a conectar.`;
        }
        verify(verdict !== "changed");
      },
      (error: Error) => {
        refusal = `No se pudo comprobar la clave del servidor SSH ${ssh.host} en ${knownHosts}: ${diskProblem(error)}.`;
        verify(false);
      },
    );
  };
  client.on("keyboard-interactive", (_name, _instructions, _language, prompts, finish) =>
    finish(prompts.map(() => ssh.password)),
  );

  try {
    await new Promise<void>((resolve, reject) => {
      client.once("ready", resolve);
      // Every error is handled: a failed handshake may report several (a time-out, then the
      // lost socket), the first one counts, and after the handshake the end of the connection
      // is what counts.
      client.on("error", (error: Error & { level?: string }) => reject(unavailable(refusal ?? sshFailure(ssh, error))));
      client.connect(config);
    });
  } catch (error) {
    client.end();
    throw error;
  }
  const closed = new Promise<void>((resolve) => client.once("close", () => resolve()));

  let lastForwardError: string | null = null;
  const sockets = new Set<Socket>();
  const server = createServer((socket) => {
    sockets.add(socket);
    socket.on("error", () => socket.destroy());
    socket.on("close", () => sockets.delete(socket));
    void fromServiceUser(socket).then((allowed) => (allowed && !socket.destroyed ? forward(socket) : socket.destroy()));
  });
  const forward = (socket: Socket) => {
    client.forwardOut("127.0.0.1", socket.remotePort ?? 0, target.host, target.port, (error, stream) => {
      if (error) {
        lastForwardError = `El servidor SSH no pudo abrir la conexión con ${target.host}:${target.port}: ${error.message}`;
        socket.destroy();
        return;
      }
      stream.on("error", () => socket.destroy());
      stream.on("close", () => socket.destroy());
      socket.on("close", () => stream.destroy());
      socket.pipe(stream).pipe(socket);
    });
  };
  try {
    await listen(server);
  } catch (error) {
    client.end();
    throw error;
  }

  const close = async () => {
    for (const socket of sockets) socket.destroy();
    await new Promise<void>((resolve) => server.close(() => resolve()));
    client.end();
    await closed;
  };
  // The local port is useless once the SSH connection is gone.
  void closed.then(() => {
    for (const socket of sockets) socket.destroy();
    server.close();
  });
  return {
    localPort: (server.address() as { port: number }).port,
    closed,
    forwardError: () => lastForwardError,
    close,
  };
}

async function authConfig(ssh: TunnelSettings): Promise<ConnectConfig> {
  const config: ConnectConfig = {
    host: ssh.host,
    port: ssh.port,
    username: ssh.username,
    readyTimeout: timings.connectMs(),
    keepaliveInterval: 10000,
    keepaliveCountMax: 3,
  };
  if (ssh.password) {
    config.password = ssh.password;
    config.tryKeyboard = true;
  }
  if (ssh.privateKeyPath) {
    const path = expandHome(ssh.privateKeyPath);
    let key: Buffer;
    try {
      key = await readFile(path);
    } catch (error) {
      throw invalid(`No se pudo leer la llave privada ${path}: ${(error as Error).message}`);
    }
    const parsed = utils.parseKey(key, ssh.passphrase || undefined);
    if (parsed instanceof Error) {
      throw invalid(
        ssh.passphrase
          ? `No se pudo abrir la llave privada ${path}: la frase de la llave no es correcta o la llave no es válida.`
          : `No se pudo abrir la llave privada ${path}: indica la frase de la llave si tiene una (${parsed.message}).`,
      );
    }
    config.privateKey = key;
    if (ssh.passphrase) config.passphrase = ssh.passphrase;
  }
  return config;
}

function sshFailure(ssh: TunnelSettings, error: Error & { level?: string }): string {
  if (error.level === "client-authentication") {
    return `No se pudo autenticar en el servidor SSH ${ssh.host} como ${ssh.username}: revisa la contraseña SSH o la llave privada.`;
  }
  if (error.level === "client-timeout") return `El servidor SSH ${ssh.host}:${ssh.port} no respondió a tiempo.`;
  return `No se pudo conectar al servidor SSH ${ssh.host}:${ssh.port}: ${error.message}`;
}

function listen(server: Server): Promise<void> {
  return new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      server.off("error", reject);
      resolve();
    });
  });
}
