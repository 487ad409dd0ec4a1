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

/** How long a call may wait, queued and running, before it fails: a store that hangs must
 *  not hold a request for ever. */
const CALL_TIMEOUT_MS = 5000;

type Value = string | string[] | null;

interface Call {
  request: SecretStoreRequest;
  resolve(value: Value): void;
  reject(error: Error): void;
  timer: NodeJS.Timeout;
}

/** Secrets of the connection profiles in the system's secret store (the Secret Service on
 *  Linux). Values never leave this module except towards a database driver. The calls run
 *  one at a time in a thread of their own (a daemon flooded with hundreds of calls at once
 *  has fallen over); only the requests that need the store wait for it. */
export class Secrets {
  private worker: Worker | null = null;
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
      const call: Call = {
        request: { ...action, id: this.nextId++ },
        resolve,
        reject,
        timer: setTimeout(() => this.expire(call), CALL_TIMEOUT_MS),
      };
      this.queue.push(call);
      this.next();
    }).catch((error: Error) => {
      console.error(`secret store: ${error.message}`);
      throw unavailable(STORE_UNAVAILABLE);
    });
  }

  private next(): void {
    if (this.running || this.queue.length === 0) return;
    this.running = this.queue.shift()!;
    this.thread().postMessage(this.running.request);
  }

  private finish(call: Call, outcome: { value: Value } | { error: Error }): void {
    clearTimeout(call.timer);
    if (this.running === call) this.running = null;
    if ("error" in outcome) call.reject(outcome.error);
    else call.resolve(outcome.value);
    this.next();
  }

  private expire(call: Call): void {
    if (call === this.running) {
      // The store hangs inside the call, which cannot be interrupted (ending the thread now
      // would make the event loop wait for it): the calls after it go to a new thread, and
      // this one is ended once the late answer comes.
      this.worker = null;
    } else {
      this.queue.splice(this.queue.indexOf(call), 1);
    }
    this.finish(call, { error: new Error("no answer in time") });
  }

  private thread(): Worker {
    if (this.worker) return this.worker;
    // The service runs as one bundled file, which starts its own worker role (see main.ts).
    const worker = new Worker(__filename, { workerData: { role: SECRET_STORE_WORKER_ROLE } });
    worker.on("message", (reply: SecretStoreReply) => {
      if (worker !== this.worker) {
        void worker.terminate();
        return;
      }
      const call = this.running;
      if (!call || call.request.id !== reply.id) return;
      this.finish(call, reply.ok ? { value: reply.value } : { error: new Error(reply.message) });
    });
    worker.on("error", (error) => console.error(`secret store thread: ${error.message}`));
    worker.on("exit", () => {
      if (worker !== this.worker) return;
      this.worker = null;
      if (this.running) this.finish(this.running, { error: new Error("the thread ended") });
    });
    // An idle store thread does not keep the process alive.
    worker.unref();
    this.worker = worker;
    return worker;
  }
}

function account(profileId: string, kind: SecretKind): string {
  return kind === "password" ? profileId : `${profileId}:${kind}`;
}
