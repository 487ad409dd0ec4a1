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
  /** Engines of replaced or ended sessions that are still closing: a statement they run goes
   *  on to its end, and the profile's cancel still reaches it. */
  private readonly closing = new Set<Session>();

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
    if (previous) this.close(previous);
  }

  /** Stops the statements that the profile's session, and those it replaced that are still
   *  closing, are running; false when none runs one. */
  async cancelQuery(profileId: string): Promise<boolean> {
    const live = this.live.get(profileId);
    const sessions = [...this.closing].filter((session) => session.profileId === profileId);
    if (live) sessions.push(live);
    else if (sessions.length === 0) throw notConnected();
    const cancelled = await Promise.all(sessions.map((session) => session.engine.cancelQuery()));
    return cancelled.includes(true);
  }

  /** Ends the session at once; its engine closes in the background, once the statements it
   *  runs have ended. */
  end(profileId: string): void {
    const session = this.live.get(profileId);
    if (!session) return;
    this.live.delete(profileId);
    this.close(session);
  }

  private close(session: Session): void {
    this.closing.add(session);
    void closeEngine(session.engine).finally(() => this.closing.delete(session));
  }
}

export async function closeEngine(engine: Engine): Promise<void> {
  try {
    await engine.close();
  } catch (error) {
    console.error(`session close failed: ${(error as Error).message}`);
  }
}
