import { ChevronDown, ChevronRight, Table2 } from "lucide-preact";
import { openTablesOverview } from "../overview/state";
import { databaseKey } from "../workspace/keys";
import type { ConnectionProfile } from "../workspace/records";
import { loadingTableLists, tablesByDatabase } from "../schema/state";
import { expandedTableSections, toggleTablesSection } from "./state";
import type { DatabaseMatch } from "./search";
import { TableNode } from "./TableNode";

interface TablesSectionProps {
  profile: ConnectionProfile;
  database: string;
  /** While searching: the matching tables, shown opened in place of the list. */
  match?: DatabaseMatch;
  query?: string;
}

/** The heading ("Tables": a click opens the overview) and, while open, the table nodes. */
export function TablesSection({ profile, database, match, query }: TablesSectionProps) {
  const key = databaseKey(profile.id, database);
  const searched = match?.tables ?? null;
  const expanded = searched !== null || expandedTableSections.value.includes(key);
  return (
    <>
      <div class="section-tables-row">
        <button
          type="button"
          class="section-toggle"
          aria-expanded={expanded}
          title={expanded ? "Contraer Tables" : "Expandir Tables"}
          onClick={() => toggleTablesSection(profile, database)}
        >
          {expanded ? <ChevronDown size={13} /> : <ChevronRight size={13} />}
        </button>
        <button
          type="button"
          class="section-main"
          title="Clic para mostrar las tablas · doble clic para expandir o contraer"
          onClick={() => void openTablesOverview(profile, database)}
          onDblClick={() => toggleTablesSection(profile, database)}
        >
          <Table2 size={14} />
          Tables
        </button>
      </div>
      {expanded && searched === null && loadingTableLists.value.includes(key) && (
        <div class="tree-message loading">Cargando tablas…</div>
      )}
      {expanded &&
        (searched ?? tablesByDatabase.value[key] ?? []).map((table) => (
          <TableNode key={table} profile={profile} database={database} table={table} query={query} />
        ))}
    </>
  );
}
