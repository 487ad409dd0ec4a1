import { RefreshCw, Table2, X } from "lucide-preact";
import type { TableTab } from "../workspace/records";
import { closeTableTab, showTableTab, tableTabs } from "./state";
import { stripTabKeys } from "../workspace/frame/stripTab";
import { activeDocumentKey, viewMode } from "../workspace/state";

function TableTabItem({ tab, active }: { tab: TableTab; active: boolean }) {
  return (
    <div
      role="tab"
      aria-selected={active}
      class={active ? "tab table-tab active" : "tab table-tab"}
      // An inactive tab shows the table's name alone, cut: the same name in two databases, or
      // two long names, would read alike.
      title={`${tab.database}.${tab.table}`}
      onClick={() => showTableTab(tab)}
      {...stripTabKeys(() => showTableTab(tab))}
    >
      <Table2 size={13} />
      <span class="tab-label">{tab.table}</span>
      <span class="tab-detail">{tab.database}</span>
      {tab.loading && <RefreshCw size={12} class="spin" />}
      <button
        type="button"
        class="tab-close"
        aria-label={`Cerrar ${tab.table}`}
        onClick={(event) => {
          // Closing does not first show the tab.
          event.stopPropagation();
          closeTableTab(tab.key);
        }}
      >
        <X size={13} />
      </button>
    </div>
  );
}

/** The table tabs of the strip, in the order they were first opened. */
export function TableTabs() {
  const shown = viewMode.value === "table" ? activeDocumentKey.value : null;
  return (
    <>
      {tableTabs.value.map((tab) => (
        <TableTabItem key={tab.key} tab={tab} active={tab.key === shown} />
      ))}
    </>
  );
}
