import { DatabaseNode } from "../tree/DatabaseNode";
import { treeMatches } from "../tree/state";
import { selectedConnectionId } from "../workspace/state";
import { ConnectionRow } from "./ConnectionRow";
import { connections, databasesByConnection, expandedConnectionIds } from "./state";

/**
 * The sidebar's tree: one row per profile, in list order, with the databases of the expanded
 * ones. While the sidebar search holds text, only what matches is shown, with its parents open.
 */
export function ConnectionTree() {
  const expandedIds = expandedConnectionIds.value;
  const matches = treeMatches.value;
  return (
    <>
      {connections.value.map((profile) => {
        const match = matches?.profiles.get(profile.id);
        if (matches && !match) return null;
        const databases = match?.databases;
        const expanded = Boolean(databases) || expandedIds.includes(profile.id);
        return (
          <div class="connection-node" key={profile.id}>
            <ConnectionRow
              profile={profile}
              selected={selectedConnectionId.value === profile.id}
              expanded={expanded}
              query={matches?.query}
            />
            {expanded && (
              <div class="tree-children">
                {(databases ? [...databases.keys()] : (databasesByConnection.value[profile.id] ?? [])).map(
                  (database) => (
                    <DatabaseNode
                      key={database}
                      profile={profile}
                      database={database}
                      match={databases?.get(database)}
                      query={matches?.query}
                    />
                  ),
                )}
              </div>
            )}
          </div>
        );
      })}
      {matches?.truncated && (
        <div class="tree-message">Hay más coincidencias; escribe más para acotar la búsqueda.</div>
      )}
    </>
  );
}
