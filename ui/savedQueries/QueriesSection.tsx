import { ChevronRight, Save } from "lucide-preact";

/** The database node's "Queries" heading; its saved queries are listed once that feature lands. */
export function QueriesSection() {
  return (
    <button type="button" class="nested tree-child-button section-queries">
      <ChevronRight size={13} />
      <Save size={14} />
      Queries
    </button>
  );
}
