// Opens the PostgreSQL and MySQL engines, through an SSH tunnel when the profile has one.
// Drivers load on first use: a session without a tunnel never loads the SSH client.
import { DomainError, invalid, unavailable } from "../errors";
import type { Tunnel } from "../tunnel";
import type { ConnectSettings, Engine } from "./engine";
import type { ServerAddress } from "./serverAddress";
import { isSocketFailure } from "./socketFailure";

export async function openNetworkEngine(settings: ConnectSettings, kind: "postgres" | "mysql"): Promise<Engine> {
  if (!settings.port) throw invalid("Indica el puerto de la base de datos.");
  const target = { host: settings.host || "localhost", port: settings.port };
  const open = kind === "postgres" ? (await import("./postgres")).openPostgres : (await import("./mysql")).openMysql;
  const address = (host: string, port: number): ServerAddress => ({
    host,
    port,
    user: settings.username ?? "",
    password: settings.password,
    database: settings.database || undefined,
  });
  if (!settings.ssh) {
    try {
      return await open(address(target.host, target.port));
    } catch (error) {
      throw unreachable(error, target) ?? error;
    }
  }

  let tunnel: Tunnel;
  try {
    tunnel = await (await import("../tunnel")).openTunnel(settings.ssh, target);
  } catch (error) {
    throw error instanceof DomainError ? error : unavailable((error as Error).message);
  }
  try {
    return await open(address("127.0.0.1", tunnel.localPort), tunnel);
  } catch (error) {
    // The driver only sees a closed socket when the SSH server cannot reach the database, and
    // a time-out when the database, reached, never answers.
    const forwardError = tunnel.forwardError();
    await tunnel.close();
    throw forwardError ? unavailable(forwardError) : (unreachable(error, target) ?? error);
  }
}

/** A socket-level failure (refused, unknown host, timeout) told in the user's language with
 *  the system's reason; the server's own refusals (a wrong password) pass through as written. */
function unreachable(error: unknown, target: { host: string; port: number }): DomainError | null {
  if (!isSocketFailure(error)) return null;
  return unavailable(
    `No se pudo conectar con el servidor ${target.host}:${target.port} (${(error as Error).message}).`,
  );
}
