import { Database } from "lucide-preact";
import { databaseKey } from "../workspace/keys";
import type { ConnectionProfile } from "../workspace/records";
import { selectedConnectionId, selectedDatabaseKey } from "../workspace/workspace";

/** One database of an expanded profile: its name row, which selects it. */
export function DatabaseNode({ profile, database }: { profile: ConnectionProfile; database: string }) {
  const key = databaseKey(profile.id, database);
  const select = () => {
    selectedConnectionId.value = profile.id;
    selectedDatabaseKey.value = key;
  };
  return (
    <div class="database-node">
      <div class={selectedDatabaseKey.value === key ? "database-name active" : "database-name"}>
        <button type="button" class="database-main" onClick={select}>
          <Database size={14} />
          <span>{database}</span>
        </button>
      </div>
    </div>
  );
}
