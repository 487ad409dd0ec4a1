// The result grid alone, filling a results area of the frame's size, with the operations the
// benchmark drives exposed on window.gridBench. The grid's props come from the page's own
// signals, given as the results pane and a table page's body give them.
import { computed, signal } from "@preact/signals";
import { render } from "preact";
import "../../../ui/styles/app.css";
import "../../../ui/results/grid.css";
import { rowsPassingFilter } from "../../../ui/results/pageFilter";
import { ResultGrid, type GridPage } from "../../../ui/results/ResultGrid";
import { pageFilter, selectedRecordIndex, selectRecord, setPageFilter } from "../../../ui/tables/state";
import type { ResultSet, ViewMode } from "../../../ui/workspace/records";

declare global {
  interface Window {
    gridBench: unknown;
  }
}

const result = signal<ResultSet | null>(null);
const mode = signal<ViewMode>("query");
const widthLabel = signal("");
/** The rows the page filter lets through, as the table page computes them. */
const passing = computed(() => (result.value ? rowsPassingFilter(result.value.rows, pageFilter.value) : null));

window.gridBench = {
  showResult(next: ResultSet | null) {
    result.value = next;
  },
  setPageFilter,
  selectRecord,
  setMode(next: ViewMode, label = "") {
    mode.value = next;
    widthLabel.value = label;
  },
};

function Grid() {
  const page: GridPage | undefined =
    mode.value === "table"
      ? {
          rows: passing.value,
          selected: selectedRecordIndex.value,
          onSelect: selectRecord,
          sort: { column: "c1", direction: "asc" },
          onSort: () => undefined,
          edit: { editMode: false, modifiedCells: {}, Input: () => null },
        }
      : undefined;
  return <ResultGrid result={result.value} widthLabel={widthLabel.value} page={page} />;
}

render(
  <div class="results" style={{ height: "100vh" }}>
    <Grid />
  </div>,
  document.getElementById("root")!,
);
