import { AsyncEntry } from "@napi-rs/keyring";
import { APP_ID } from "./dataDir";
import { unavailable } from "./errors";

const SECRET_KINDS = ["password", "ssh-password", "ssh-passphrase"] as const;
export type SecretKind = (typeof SECRET_KINDS)[number];

const STORE_UNAVAILABLE = "No se pudo acceder al almacén de contraseñas del sistema.";

/** Secrets of the connection profiles in the system's secret store (the Secret Service on
 *  Linux, pinned so that it never falls back to the kernel keyring, which forgets on
 *  logout). Values never leave this module except towards a database driver. */
export class Secrets {
  async get(profileId: string, kind: SecretKind): Promise<string | null> {
    return this.use(() => entry(profileId, kind).getPassword());
  }

  async set(profileId: string, kind: SecretKind, value: string): Promise<void> {
    await this.use(() => entry(profileId, kind).setPassword(value));
  }

  /** Forgets every secret of the profile. */
  async forget(profileId: string): Promise<void> {
    for (const kind of SECRET_KINDS) {
      await this.use(() => entry(profileId, kind).deleteCredential());
    }
  }

  private async use<T>(action: () => Promise<T>): Promise<T> {
    try {
      return await action();
    } catch (error) {
      // The store's text names the failure, never the secret.
      console.error(`secret store: ${error instanceof Error ? error.message : String(error)}`);
      throw unavailable(STORE_UNAVAILABLE);
    }
  }
}

function entry(profileId: string, kind: SecretKind): AsyncEntry {
  const account = kind === "password" ? profileId : `${profileId}:${kind}`;
  return new AsyncEntry(APP_ID, account, { linux: { store: "secret-service" } });
}
