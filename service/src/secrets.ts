import { Worker } from "node:worker_threads";
import { unavailable } from "./errors";
import {
  SECRET_STORE_WORKER_ROLE,
  type SecretStoreAction,
  type SecretStoreReply,
  type SecretStoreRequest,
} from "./secretStoreWorker";

const SECRET_KINDS = ["password", "ssh-password", "ssh-passphrase"] as const;
export type SecretKind = (typeof SECRET_KINDS)[number];

const STORE_UNAVAILABLE = "No se pudo acceder al almacén de contraseñas del sistema.";
const STORE_LOCKED = "El llavero del sistema está bloqueado. Desbloquéalo e inténtalo de nuevo.";

/** What the store's own words (English, from the Secret Service) mean for the user. */
function storeFailure(message: string): string {
  // A locked keyring whose unlock prompt was closed, or that no prompt could be shown for.
  return /\bis ?locked\b|locked object|prompt was dismissed/i.test(message) ? STORE_LOCKED : STORE_UNAVAILABLE;
}

/** How long the store may take over one call before it counts as hanging. */
const CALL_TIMEOUT_MS = 5000;

type Value = string | string[] | null;

interface StoreThread {
  worker: Worker;
  online: Promise<void>;
}

interface Call {
  request: SecretStoreRequest;
  resolve(value: Value): void;
  reject(error: Error): void;
  timer?: NodeJS.Timeout;
}

/** Secrets of the connection profiles in the system's secret store (the Secret Service on
 *  Linux). Values never leave this module except towards a database driver. The calls run
 *  one at a time in a thread of their own (a daemon flooded with hundreds of calls at once
 *  has fallen over); only the requests that need the store wait for it. */
export class Secrets {
  private thread: StoreThread | null = null;
  private readonly queue: Call[] = [];
  private running: Call | null = null;
  private nextId = 1;

  async get(profileId: string, kind: SecretKind): Promise<string | null> {
    return (await this.call({ action: "get", account: account(profileId, kind) })) as string | null;
  }

  async set(profileId: string, kind: SecretKind, value: string): Promise<void> {
    await this.call({ action: "set", account: account(profileId, kind), value });
  }

  /** Which of the profiles have a stored password: one call to the store for any number. */
  async withPassword(profileIds: string[]): Promise<Set<string>> {
    const accounts = new Set((await this.call({ action: "accounts" })) as string[]);
    return new Set(profileIds.filter((id) => accounts.has(account(id, "password"))));
  }

  /** Forgets every secret of the profile. */
  async forget(profileId: string): Promise<void> {
    for (const kind of SECRET_KINDS) await this.call({ action: "delete", account: account(profileId, kind) });
  }

  private call(action: SecretStoreAction): Promise<Value> {
    return new Promise<Value>((resolve, reject) => {
      this.queue.push({ request: { ...action, id: this.nextId++ }, resolve, reject });
      this.next();
    }).catch((error: Error) => {
      console.error(`secret store: ${error.message}`);
      throw unavailable(storeFailure(error.message));
    });
  }

  private next(): void {
    if (this.running || this.queue.length === 0) return;
    const call = this.queue.shift()!;
    this.running = call;
    const thread = (this.thread ??= this.startThread());
    // The time limit starts once the thread runs, so that starting it never counts as a hang.
    void thread.online.then(() => {
      if (this.running !== call) return;
      thread.worker.postMessage(call.request);
      call.timer = setTimeout(() => this.hang(call), CALL_TIMEOUT_MS);
    });
  }

  private finish(call: Call, outcome: { value: Value } | { error: Error }): void {
    clearTimeout(call.timer);
    if (this.running === call) this.running = null;
    if ("error" in outcome) call.reject(outcome.error);
    else call.resolve(outcome.value);
    this.next();
  }

  /** The store hangs inside the call, which cannot be interrupted (ending the thread now would
   *  make the event loop wait for it). The calls waiting behind it would meet the same store,
   *  so they fail with it; later calls go to a new thread, and this one is ended once the late
   *  answer comes. */
  private hang(call: Call): void {
    this.thread = null;
    const waiting = this.queue.splice(0);
    this.finish(call, { error: new Error("no answer in time") });
    for (const other of waiting) other.reject(new Error("the store hangs"));
  }

  private startThread(): StoreThread {
    // The service runs as one bundled file, which starts its own worker role (see main.ts).
    const worker = new Worker(__filename, { workerData: { role: SECRET_STORE_WORKER_ROLE } });
    const thread: StoreThread = { worker, online: new Promise((resolve) => worker.once("online", resolve)) };
    worker.on("message", (reply: SecretStoreReply) => {
      if (this.thread !== thread) {
        void worker.terminate();
        return;
      }
      const call = this.running;
      if (!call || call.request.id !== reply.id) return;
      this.finish(call, reply.ok ? { value: reply.value } : { error: new Error(reply.message) });
    });
    worker.on("error", (error) => console.error(`secret store thread: ${error.message}`));
    worker.on("exit", () => {
      if (this.thread !== thread) return;
      this.thread = null;
      if (this.running) this.finish(this.running, { error: new Error("the thread ended") });
    });
    // An idle store thread does not keep the process alive.
    worker.unref();
    return thread;
  }
}

function account(profileId: string, kind: SecretKind): string {
  return kind === "password" ? profileId : `${profileId}:${kind}`;
}
