import { Table2 } from "lucide-preact";
import { objectsTarget, showTablesOverview } from "./state";
import { stripTabKeys } from "../workspace/frame/stripTab";
import { viewMode } from "../workspace/state";

/** The tab of the tables overview, present once an overview has been opened. */
export function ObjectsTab() {
  const target = objectsTarget.value;
  if (!target) return null;
  const shown = viewMode.value === "tables";
  return (
    <div
      role="tab"
      aria-selected={shown}
      class={shown ? "tab objects-tab active" : "tab objects-tab"}
      onClick={showTablesOverview}
      {...stripTabKeys(showTablesOverview)}
    >
      <Table2 size={13} />
      <span class="tab-label">Objects</span>
      <span class="tab-detail">{target.database}</span>
    </div>
  );
}
