import { useState } from "preact/hooks";
import { failureMessage } from "../service/errors";
import { Modal } from "../workspace/frame/Modal";
import { platformTexts } from "../workspace/platform";
import type { ConnectionProfile } from "../workspace/records";
import { CONNECT_FAILED, connectProfile } from "./connect";
import { PasswordField } from "./PasswordField";
import { SecurityNote } from "./SecurityNote";
import { closeConnectDialog } from "./state";

/** Where the profile leads: the SQLite file, or user@host:port. */
function connectAddress(profile: ConnectionProfile): string {
  if (profile.kind === "sqlite") return profile.path ?? "";
  return `${profile.username || "Usuario"}@${profile.host ?? ""}:${profile.port ?? ""}`;
}

/** Asks for a password and connects the profile as it was when the dialog opened. */
export function ConnectDialog({ profile }: { profile: ConnectionProfile }) {
  const [password, setPassword] = useState("");
  const [savePassword, setSavePassword] = useState(true);
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);

  const submit = async () => {
    setBusy(true);
    setError("");
    try {
      // A success closes the dialog.
      await connectProfile(profile, password, savePassword);
    } catch (failure) {
      setError(failureMessage(failure, CONNECT_FAILED));
      setBusy(false);
    }
  };

  return (
    <Modal
      class="connect-modal"
      title={`Conectar a ${profile.name}`}
      subtitle={connectAddress(profile)}
      onClose={closeConnectDialog}
      onSubmit={submit}
    >
      {profile.kind !== "sqlite" && (
        <>
          <PasswordField
            label="Contraseña"
            value={password}
            onInput={setPassword}
            placeholder="Déjala vacía para usar la guardada"
            autocomplete="current-password"
            autoFocus
          />
          <label>
            <input
              type="checkbox"
              checked={savePassword}
              onChange={(event) => setSavePassword(event.currentTarget.checked)}
            />
            {platformTexts.savePassword}
          </label>
        </>
      )}
      <SecurityNote text={platformTexts.connectNote} />
      {error && <div class="inline-error">{error}</div>}
      <div class="modal-actions">
        <button type="button" onClick={closeConnectDialog}>
          Cancelar
        </button>
        <button type="submit" class="primary" disabled={busy}>
          {busy ? "Conectando…" : "Conectar"}
        </button>
      </div>
    </Modal>
  );
}
