// The thread that talks to the system's secret store. The store's library waits for the
// store's daemon inside each call, so its calls are made here, one at a time, and never on
// the service's event loop or in the thread pool that file and DNS work share.
import { parentPort } from "node:worker_threads";
import { APP_ID } from "./dataDir";

export const SECRET_STORE_WORKER_ROLE = "secret-store";

export type SecretStoreAction =
  | { action: "get" | "delete"; account: string }
  | { action: "set"; account: string; value: string }
  /** The accounts that hold a secret, in one call however many there are. */
  | { action: "accounts" };

export type SecretStoreRequest = SecretStoreAction & { id: number };

export type SecretStoreReply =
  { id: number; ok: true; value: string | string[] | null } | { id: number; ok: false; message: string };

export function isSecretStoreWorker(data: unknown): boolean {
  return typeof data === "object" && data !== null && (data as { role?: unknown }).role === SECRET_STORE_WORKER_ROLE;
}

type Keyring = typeof import("@napi-rs/keyring");

export function runSecretStoreWorker(): void {
  const port = parentPort!;
  // The store's library loads here, in its own thread: the service's start never loads it.
  const keyring = import("@napi-rs/keyring");
  port.on("message", async (request: SecretStoreRequest) => {
    try {
      port.postMessage({ id: request.id, ok: true, value: perform(await keyring, request) } satisfies SecretStoreReply);
    } catch (error) {
      // The store's text names the failure, never the secret.
      const message = error instanceof Error ? error.message : String(error);
      port.postMessage({ id: request.id, ok: false, message } satisfies SecretStoreReply);
    }
  });
}

function perform({ Entry, findCredentials }: Keyring, request: SecretStoreRequest): string | string[] | null {
  // Only the account names leave this function: the secrets read along with them stay here.
  if (request.action === "accounts") return findCredentials(APP_ID).map((credential) => credential.account);
  // Pinned to the Secret Service so that it never falls back to the kernel keyring, which
  // forgets everything at logout.
  const entry = new Entry(APP_ID, request.account, { linux: { store: "secret-service" } });
  if (request.action === "get") return entry.getPassword() ?? null;
  if (request.action === "set") entry.setPassword(request.value);
  else entry.deleteCredential();
  return null;
}
