import { selectedProfile } from "../state";
import { APP_VERSION } from "./version";

export function Footer() {
  const profile = selectedProfile.value;
  return (
    <footer class="footer">
      {/* Green whenever a profile is selected, whatever its connection status. */}
      <span class={profile ? "status-dot online" : "status-dot"} />
      <span>{profile ? `${profile.kind.toUpperCase()} · ${profile.name}` : "Sin conexión"}</span>
      <span class="footer-version">Tolvanex_DB {APP_VERSION}</span>
    </footer>
  );
}
