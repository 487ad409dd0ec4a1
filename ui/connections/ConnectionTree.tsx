import { selectedConnectionId } from "../workspace/state";
import { ConnectionRow } from "./ConnectionRow";
import { DatabaseNode } from "./DatabaseNode";
import { connections, databasesByConnection, expandedConnectionIds } from "./state";

/** The sidebar's tree: one row per profile, in list order, with the databases of the expanded ones. */
export function ConnectionTree() {
  const expandedIds = expandedConnectionIds.value;
  return (
    <>
      {connections.value.map((profile) => {
        const expanded = expandedIds.includes(profile.id);
        return (
          <div class="connection-node" key={profile.id}>
            <ConnectionRow profile={profile} selected={selectedConnectionId.value === profile.id} expanded={expanded} />
            {expanded && (
              <div class="tree-children">
                {(databasesByConnection.value[profile.id] ?? []).map((database) => (
                  <DatabaseNode key={database} profile={profile} database={database} />
                ))}
              </div>
            )}
          </div>
        );
      })}
    </>
  );
}
