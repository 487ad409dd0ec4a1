import { Database } from "lucide-preact";
import { databaseKey } from "../workspace/keys";
import type { ConnectionProfile } from "../workspace/records";
import { selectDatabase, selectedDatabaseKey } from "../workspace/state";

/** One database of an expanded profile: its name row, which selects it. */
export function DatabaseNode({ profile, database }: { profile: ConnectionProfile; database: string }) {
  const key = databaseKey(profile.id, database);
  return (
    <div class="database-node">
      <div class={selectedDatabaseKey.value === key ? "database-name active" : "database-name"}>
        <button type="button" class="database-main" onClick={() => selectDatabase(profile.id, key)}>
          <Database size={14} />
          <span>{database}</span>
        </button>
      </div>
    </div>
  );
}
