import type { ConnectSettings, Engine } from "./engine";

/** What the engine is opened for: a session, or a connection test that must change nothing. */
export type EnginePurpose = "session" | "test";

/** Opens the engine for the settings; the caller owns the result and must close it. Each
 *  engine's module, with its driver, is loaded on first use, so that a session of one kind
 *  never pays for the others. */
export async function createEngine(settings: ConnectSettings, purpose: EnginePurpose): Promise<Engine> {
  switch (settings.kind) {
    case "sqlite":
      return (await import("./sqlite")).openSqlite(settings, purpose === "test" ? "probe" : "session");
    case "postgres":
    case "mysql":
      return (await import("./network")).openNetworkEngine(settings, settings.kind);
  }
}
