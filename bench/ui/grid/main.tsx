// The result grid alone, filling a results area of the frame's size, with the operations the
// benchmark drives exposed on window.gridBench.
import { render } from "preact";
import "../../../ui/styles/app.css";
import "../../../ui/results/grid.css";
import { ResultGrid } from "../../../ui/results/ResultGrid";
import { selectRecord, setPageFilter, showResult } from "../../../ui/results/state";
import type { ResultSet, ViewMode } from "../../../ui/workspace/records";
import { activeTableLabel } from "../../../ui/tables/state";
import { showDocument } from "../../../ui/workspace/state";
import { writable } from "../../../ui/workspace/testState";

declare global {
  interface Window {
    gridBench: unknown;
  }
}

window.gridBench = {
  showResult: (result: ResultSet | null) => showResult(result),
  setPageFilter,
  selectRecord,
  setMode(mode: ViewMode, label = "") {
    showDocument("bench", mode);
    writable(activeTableLabel).value = label;
  },
};

render(
  <div class="results" style={{ height: "100vh" }}>
    <ResultGrid sort={{ column: "c1", direction: "asc" }} onSort={() => undefined} />
  </div>,
  document.getElementById("root")!,
);
