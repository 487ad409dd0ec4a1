import { ChevronDown, ChevronRight, Save, Trash2 } from "lucide-preact";
import { openQueryTab } from "../queries/state";
import { expandedSections, toggleSection } from "../tree/state";
import { databaseKey, sectionKey } from "../workspace/keys";
import type { ProfileDatabase } from "../workspace/state";
import { queriesOf } from "./queryNames";
import { openDeleteSavedQuery, savedQueries } from "./state";

/** The second section of an expanded database node: its saved queries, opened in new tabs. */
export function QueriesSection({ profile, database }: ProfileDatabase) {
  const key = sectionKey(databaseKey(profile.id, database), "queries");
  const open = expandedSections.value.includes(key);
  const list = open ? queriesOf(savedQueries.value, profile.id, database) : [];
  return (
    <div class="queries-section">
      <button
        type="button"
        class="nested tree-child-button section-queries"
        aria-expanded={open}
        onClick={() => toggleSection(key)}
      >
        {open ? <ChevronDown size={13} /> : <ChevronRight size={13} />}
        <Save size={14} />
        <span>Queries</span>
      </button>
      {open && list.length === 0 && <div class="section-empty">Sin queries guardadas</div>}
      {list.map((query) => (
        <div key={query.id} class="saved-query-row">
          <button
            type="button"
            title={`Abrir ${query.name}`}
            onClick={() => openQueryTab(profile, database, query.sql, query)}
          >
            <span>{query.name}</span>
          </button>
          <button
            type="button"
            class="delete-saved-query"
            title={`Eliminar ${query.name}`}
            aria-label={`Eliminar ${query.name}`}
            onClick={() => openDeleteSavedQuery(query)}
          >
            <Trash2 size={12} />
          </button>
        </div>
      ))}
    </div>
  );
}
