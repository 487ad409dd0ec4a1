import type { Engine } from "./engines/engine";
import { notConnected } from "./errors";

export interface Session {
  profileId: string;
  engine: Engine;
}

/** The live sessions, keyed by profile id. A session ends when it is replaced, when its
 *  profile is forgotten, or when its engine reports the server connection lost. */
export class Sessions {
  private readonly live = new Map<string, Session>();

  ids(): string[] {
    return [...this.live.keys()];
  }

  /** The session of `profileId`, or a failure the UI shows when there is none. */
  require(profileId: string): Session {
    const session = this.live.get(profileId);
    if (!session) throw notConnected();
    return session;
  }

  /** Makes `engine` the profile's session, closing the one it replaces. */
  put(profileId: string, engine: Engine): void {
    const previous = this.live.get(profileId);
    const session = { profileId, engine };
    this.live.set(profileId, session);
    void engine.lost.then(() => {
      if (this.live.get(profileId) === session) this.live.delete(profileId);
    });
    if (previous) void closeEngine(previous.engine);
  }

  /** Ends the session at once; its engine closes in the background (a SQLite session
   *  finishes the statement it is running first). */
  end(profileId: string): void {
    const session = this.live.get(profileId);
    if (!session) return;
    this.live.delete(profileId);
    void closeEngine(session.engine);
  }
}

export async function closeEngine(engine: Engine): Promise<void> {
  try {
    await engine.close();
  } catch (error) {
    console.error(`session close failed: ${(error as Error).message}`);
  }
}
