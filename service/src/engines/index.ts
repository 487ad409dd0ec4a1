import type { ConnectSettings, Engine } from "./engine";
import { openNetworkEngine } from "./network";
import { openSqlite } from "./sqlite";

/** What the engine is opened for: a session, or a connection test that must change nothing. */
export type EnginePurpose = "session" | "test";

/** Opens the engine for the settings; the caller owns the result and must close it. */
export async function createEngine(settings: ConnectSettings, purpose: EnginePurpose): Promise<Engine> {
  switch (settings.kind) {
    case "sqlite":
      return openSqlite(settings, purpose === "test" ? "probe" : "session");
    case "postgres":
    case "mysql":
      return openNetworkEngine(settings, settings.kind);
  }
}
