import { X } from "lucide-preact";
import { stripTabKeys } from "../workspace/frame/stripTab";
import { viewMode } from "../workspace/state";
import { activeQueryTab, closeQueryTab, queryTabs, showQueryTab } from "./state";

/** The query tabs of the strip; only the shown one carries its database and close icon. */
export function QueryTabs() {
  const shownKey = viewMode.value === "query" ? activeQueryTab.value?.key : undefined;
  return (
    <>
      {queryTabs.value.map((tab) => (
        <div
          key={tab.key}
          class={tab.key === shownKey ? "tab query-tab active" : "tab query-tab"}
          role="tab"
          aria-selected={tab.key === shownKey}
          title={tab.title}
          onClick={() => showQueryTab(tab.key)}
          {...stripTabKeys(() => showQueryTab(tab.key))}
        >
          <span class="tab-label">{tab.title}</span>
          <span class="tab-detail">{tab.database ?? "Sin base"}</span>
          <button
            type="button"
            class="tab-close"
            aria-label={`Cerrar ${tab.title}`}
            onClick={(event) => {
              event.stopPropagation();
              closeQueryTab(tab.key);
            }}
          >
            <X size={13} />
          </button>
        </div>
      ))}
    </>
  );
}
