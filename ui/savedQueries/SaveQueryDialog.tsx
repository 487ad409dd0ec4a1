import { ChevronRight, Database, RefreshCw, Save, Server } from "lucide-preact";
import { useState } from "preact/hooks";
import { connections } from "../connections/state";
import { useFocusOnOpen } from "../connections/focusOnOpen";
import { Modal } from "../workspace/frame/Modal";
import type { QueryTab } from "../workspace/records";
import { effectiveQueryName, findMatch, initialQueryName } from "./queryNames";
import { closeSaveQueryDialog, savedQueries, saveQuery } from "./state";

/** Saves the copy of the tab as a new query, or updates the one it matches as the name is typed. */
export function SaveQueryDialog({ target }: { target: QueryTab }) {
  const [text, setText] = useState(() => initialQueryName(target.title));
  const input = useFocusOnOpen<HTMLInputElement>();
  const name = effectiveQueryName(text);
  const match = findMatch(savedQueries.value, target, name);
  const profile = connections.value.find((each) => each.id === target.connectionId);
  const Icon = match ? RefreshCw : Save;
  const action = match ? "Actualizar Query" : "Guardar Query";
  return (
    <Modal
      class="save-query-modal"
      title={action}
      subtitle={
        match
          ? `Se reemplazará el contenido guardado de “${match.name}”.`
          : "Guarda esta consulta para volver a utilizarla posteriormente."
      }
      badge={<Icon size={20} />}
      onClose={closeSaveQueryDialog}
      onSubmit={() => {
        if (name) saveQuery(target, name);
      }}
      onKeyDown={(event) => {
        if (event.key === "Escape") closeSaveQueryDialog();
      }}
    >
      <label>
        Nombre de la consulta
        <input
          ref={input}
          value={text}
          maxLength={80}
          placeholder="Ej. Usuarios activos"
          onInput={(event) => setText(event.currentTarget.value)}
        />
      </label>
      <div class="query-location">
        <Server size={15} />
        <div>
          <small>Conexión</small>
          <strong>{profile?.name ?? "Conexión"}</strong>
        </div>
        <ChevronRight size={14} />
        <Database size={15} />
        <div>
          <small>Base de datos</small>
          <strong>{target.database}</strong>
        </div>
      </div>
      {match ? (
        <p class="save-query-note update">
          Esta acción actualizará <strong>{match.name}</strong> con el SQL actual. La versión anterior será reemplazada.
        </p>
      ) : (
        <p class="save-query-note">
          Si ya existe una consulta con el mismo nombre en esta base, el modal cambiará al modo de actualización.
        </p>
      )}
      <div class="modal-actions">
        <span class="save-query-hint">{`Esc para cancelar · Enter para ${match ? "actualizar" : "guardar"}`}</span>
        <button type="button" onClick={closeSaveQueryDialog}>
          Cancelar
        </button>
        <button type="submit" class="primary" disabled={!name}>
          <Icon size={15} />
          {action}
        </button>
      </div>
    </Modal>
  );
}
