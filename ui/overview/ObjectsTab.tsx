import { Table2 } from "lucide-preact";
import { objectsTarget, showTablesOverview } from "./state";
import { viewMode } from "../workspace/state";

/** The tab of the tables overview, present once an overview has been opened. */
export function ObjectsTab() {
  const target = objectsTarget.value;
  if (!target) return null;
  return (
    <div
      role="tab"
      class={viewMode.value === "tables" ? "tab objects-tab active" : "tab objects-tab"}
      onClick={showTablesOverview}
    >
      <Table2 size={13} />
      <span class="tab-label">Objects</span>
      <span class="tab-detail">{target.database}</span>
    </div>
  );
}
