import { CirclePlay, DatabaseBackup, RefreshCw, Server } from "lucide-preact";
import type { JSX, RefObject } from "preact";
import { useEffect, useRef, useState } from "preact/hooks";
import { failureMessage } from "../service/errors";
import { canChooseFile, chooseFile } from "../workspace/fileChooser";
import { Modal } from "../workspace/frame/Modal";
import { platformTexts } from "../workspace/platform";
import type { ConnectionKind, ConnectionProfile } from "../workspace/records";
import { useFocusOnOpen } from "./focusOnOpen";
import { PasswordField } from "./PasswordField";
import {
  initialForm,
  profileReady,
  SAVE_FAILED,
  saveProfile,
  testProfile,
  type ConnectionForm,
  type TestResult,
} from "./profileForm";
import { SecurityNote } from "./SecurityNote";
import { closeEditConnection, closeNewConnection } from "./state";

const ENGINES: Array<{ kind: ConnectionKind; label: string }> = [
  { kind: "mysql", label: "MySQL / MariaDB" },
  { kind: "postgres", label: "PostgreSQL" },
  { kind: "sqlite", label: "SQLite" },
];

/** The file button's tooltip in a browser, whose file chooser keeps a file's path to itself. */
const NO_FILE_CHOOSER = "Disponible en la ventana de Tolvanex_DB; aquí escribe la ruta del archivo.";

const SSH_HELP =
  "El host y puerto de la base son vistos desde el servidor SSH. Tolvanex_DB crea y cierra automáticamente el puerto local seguro.";

type SetField = <K extends keyof ConnectionForm>(name: K, value: ConnectionForm[K]) => void;

interface TextFieldProps {
  label: string;
  value: string;
  onInput(value: string): void;
  placeholder?: string;
  type?: "text" | "password";
  required?: boolean;
  inputRef?: RefObject<HTMLInputElement>;
}

function TextField(props: TextFieldProps) {
  return (
    <label>
      {props.label}
      <input
        ref={props.inputRef}
        type={props.type ?? "text"}
        value={props.value}
        placeholder={props.placeholder}
        required={props.required}
        autocomplete={props.type === "password" ? "new-password" : "off"}
        onInput={(event: JSX.TargetedEvent<HTMLInputElement>) => props.onInput(event.currentTarget.value)}
      />
    </label>
  );
}

function EnginePicker({ kind, onPick }: { kind: ConnectionKind; onPick(kind: ConnectionKind): void }) {
  return (
    <div class="engine-picker">
      {ENGINES.map((engine) => (
        <button
          type="button"
          key={engine.kind}
          class={engine.kind === kind ? "active" : undefined}
          aria-pressed={engine.kind === kind}
          onClick={() => onPick(engine.kind)}
        >
          {engine.kind === "sqlite" ? <DatabaseBackup size={20} /> : <Server size={20} />}
          {engine.label}
        </button>
      ))}
    </div>
  );
}

function SshTunnelBox({ form, set }: { form: ConnectionForm; set: SetField }) {
  return (
    <div class="ssh-tunnel-section">
      <label>
        <input type="checkbox" checked={form.sshOn} onChange={(event) => set("sshOn", event.currentTarget.checked)} />
        <Server size={15} />
        Usar túnel SSH
      </label>
      {form.sshOn && (
        <div class="ssh-fields">
          <div class="field-row host-port">
            <TextField
              label="Host SSH"
              value={form.sshHost}
              onInput={(v) => set("sshHost", v)}
              placeholder="203.0.113.10"
              required
            />
            <TextField label="Puerto SSH" value={form.sshPortText} onInput={(v) => set("sshPortText", v)} required />
          </div>
          <TextField
            label="Usuario SSH"
            value={form.sshUser}
            onInput={(v) => set("sshUser", v)}
            placeholder="tolvanex_vm"
            required
          />
          <TextField
            label="Llave privada"
            value={form.sshKeyPath}
            onInput={(v) => set("sshKeyPath", v)}
            placeholder="~/.ssh/tolvanex_vm"
          />
          <div class="field-row halves">
            <TextField
              label="Contraseña SSH"
              type="password"
              value={form.sshPassword}
              onInput={(v) => set("sshPassword", v)}
              placeholder="Opcional"
            />
            <TextField
              label="Frase de la llave"
              type="password"
              value={form.passphrase}
              onInput={(v) => set("passphrase", v)}
              placeholder="Opcional"
            />
          </div>
          <p class="ssh-help">{SSH_HELP}</p>
        </div>
      )}
    </div>
  );
}

/** Creates a profile, or edits `initial`; typed secrets go to the service's secret store on save. */
export function ConnectionDialog({ initial }: { initial?: ConnectionProfile }) {
  const editing = initial !== undefined;
  const [form, setForm] = useState(() => initialForm(initial));
  const [testing, setTesting] = useState(false);
  const [saving, setSaving] = useState(false);
  const [result, setResult] = useState<TestResult | null>(null);
  const nameInput = useFocusOnOpen<HTMLInputElement>();
  const set: SetField = (name, value) => setForm((current) => ({ ...current, [name]: value }));
  const busy = testing || saving;
  // Closing discards the dialog, so a save still storing its secrets must not add the profile.
  const open = useRef(true);
  useEffect(
    () => () => {
      open.current = false;
    },
    [],
  );

  const close = () => {
    if (editing) closeEditConnection();
    else closeNewConnection();
  };

  const test = async () => {
    setTesting(true);
    setResult(null);
    setResult(await testProfile(form, initial));
    setTesting(false);
  };

  const save = async () => {
    if (busy) return;
    setSaving(true);
    setResult(null);
    try {
      const profile = await saveProfile(form, initial);
      if (open.current) profileReady(profile, editing);
    } catch (failure) {
      setResult({ success: false, message: failureMessage(failure, SAVE_FAILED) });
      setSaving(false);
    }
  };

  return (
    <Modal
      class="connection-dialog"
      title={editing ? "Editar conexión" : "Nueva conexión"}
      subtitle={editing ? "Actualiza los datos de acceso." : "Elige el motor y configura el acceso."}
      onClose={close}
      onSubmit={save}
    >
      <EnginePicker kind={form.kind} onPick={(kind) => set("kind", kind)} />
      <TextField
        label="Nombre"
        value={form.name}
        onInput={(v) => set("name", v)}
        placeholder="Mi conexión"
        inputRef={nameInput}
      />
      {form.kind === "sqlite" ? (
        <div class="file-field">
          <TextField
            label="Archivo"
            value={form.path}
            onInput={(v) => set("path", v)}
            placeholder={platformTexts.sqlitePath}
          />
          <button
            type="button"
            disabled={busy || !canChooseFile()}
            title={canChooseFile() ? undefined : NO_FILE_CHOOSER}
            onClick={() => void chooseFile(form.path).then((path) => path !== null && set("path", path))}
          >
            Seleccionar…
          </button>
        </div>
      ) : (
        <>
          <div class="field-row host-port">
            <TextField label="Host" value={form.host} onInput={(v) => set("host", v)} />
            <TextField label="Puerto" value={form.portText} onInput={(v) => set("portText", v)} />
          </div>
          <TextField label="Usuario" value={form.user} onInput={(v) => set("user", v)} />
          <PasswordField
            label="Contraseña"
            value={form.password}
            onInput={(v) => set("password", v)}
            placeholder={editing ? "Déjala vacía para conservar la guardada" : "Contraseña de la conexión"}
            autocomplete="new-password"
          />
          <label>
            <input
              type="checkbox"
              checked={form.saveSecrets}
              onChange={(event) => set("saveSecrets", event.currentTarget.checked)}
            />
            {platformTexts.savePassword}
          </label>
          <TextField
            label="Base de datos"
            value={form.database}
            onInput={(v) => set("database", v)}
            placeholder="Opcional"
          />
          <SshTunnelBox form={form} set={set} />
          <SecurityNote text={platformTexts.profileNote} />
        </>
      )}
      {result && <div class={`connection-test-result ${result.success ? "success" : "error"}`}>{result.message}</div>}
      <div class="modal-actions">
        <button type="button" class="test-connection-button" disabled={busy} onClick={test}>
          {testing ? <RefreshCw size={15} class="spin" /> : <CirclePlay size={15} />}
          {testing ? "Probando…" : "Probar conexión"}
        </button>
        <button type="button" onClick={close}>
          Cancelar
        </button>
        <button type="submit" class="primary" disabled={busy}>
          {saving ? "Guardando…" : editing ? "Guardar cambios" : "Guardar"}
        </button>
      </div>
    </Modal>
  );
}
