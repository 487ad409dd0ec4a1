import { ChevronDown, ChevronRight, Database, Plus } from "lucide-preact";
import { BackupsSection } from "../backups/BackupsSection";
import { openQueryTab } from "../queries/state";
import { QueriesSection } from "../savedQueries/QueriesSection";
import { databaseKey } from "../workspace/keys";
import type { ConnectionProfile } from "../workspace/records";
import { activateDatabase, expandedDatabaseKeys, toggleDatabaseNode } from "./state";
import { CutText } from "../workspace/frame/CutText";
import { selectDatabase, selectedDatabaseKey } from "../workspace/state";
import { Marked } from "./Marked";
import type { DatabaseMatch } from "./search";
import { TablesSection } from "./TablesSection";

interface DatabaseNodeProps {
  profile: ConnectionProfile;
  database: string;
  /** While searching: this node's matches; with matching tables it opens to show just them. */
  match?: DatabaseMatch;
  query?: string;
}

/** One database of an expanded profile: its name row with three buttons, then its sections. */
export function DatabaseNode({ profile, database, match, query }: DatabaseNodeProps) {
  const key = databaseKey(profile.id, database);
  const throughTables = Boolean(match?.tables);
  const expanded = throughTables || expandedDatabaseKeys.value.includes(key);
  return (
    <div class="database-node">
      <div class={selectedDatabaseKey.value === key ? "database-name active" : "database-name"}>
        <button
          type="button"
          class="database-chevron"
          aria-expanded={expanded}
          title={expanded ? "Contraer base" : "Desplegar base"}
          onClick={() => toggleDatabaseNode(profile, database)}
        >
          {expanded ? <ChevronDown size={13} /> : <ChevronRight size={13} />}
        </button>
        <button
          type="button"
          class="database-main"
          aria-current={selectedDatabaseKey.value === key || undefined}
          title="Doble clic para activar la base"
          onClick={() => selectDatabase(profile.id, key)}
          onDblClick={() => activateDatabase(profile, database)}
          onKeyDown={(event) => {
            // Enter opens as a double click does, as in a desktop tree; Space selects, as a click.
            if (event.key !== "Enter") return;
            event.preventDefault();
            activateDatabase(profile, database);
          }}
        >
          <Database size={14} />
          <CutText text={database}>
            <Marked text={database} query={query} />
          </CutText>
        </button>
        <button
          type="button"
          class="database-new-query"
          title="Nueva query"
          onClick={() => openQueryTab(profile, database)}
        >
          <Plus size={12} />
          SQL
        </button>
      </div>
      {expanded && <TablesSection profile={profile} database={database} match={match} query={query} />}
      {/* A node opened by the search shows only its matching tables. */}
      {expanded && !throughTables && (
        <>
          <QueriesSection profile={profile} database={database} />
          <BackupsSection profile={profile} database={database} />
        </>
      )}
    </div>
  );
}
