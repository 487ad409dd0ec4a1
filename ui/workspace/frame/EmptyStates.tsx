import { CirclePlay, Database } from "lucide-preact";

/** Shown in the results area while no profile is selected. */
export function NoConnection() {
  return (
    <div class="empty">
      <Database size={36} />
      <h2>Selecciona una conexión</h2>
      <p>Conecta MySQL, PostgreSQL o abre un archivo SQLite.</p>
    </div>
  );
}

/** Shown in place of a document when none is open. */
export function NoDocument() {
  return (
    <div class="no-document">
      <CirclePlay size={38} />
      <h2>No hay pestañas abiertas</h2>
      <p>Pulsa Nueva Query o el botón + para comenzar.</p>
    </div>
  );
}
