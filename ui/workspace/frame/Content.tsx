import type { ComponentChildren, RefObject } from "preact";
import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import { objectsTarget } from "../../overview/state";
import { activeQueryTab, resultsPaneTab } from "../../queries/state";
import { currentResult } from "../../results/state";
import { activeDocumentKey, resultsHeight, selectedConnectionId, viewMode } from "../state";
import { DEFAULT_RESULTS_HEIGHT } from "../storage";
import { NoConnection, NoDocument } from "./EmptyStates";
import {
  dragResultsTo,
  largestResultsHeight,
  resetResultsHeight,
  RESULTS_MIN_HEIGHT,
  stepResultsHeight,
  storeResultsHeight,
} from "./layout";
import { Resizer } from "./Resizer";
import { Slot, type FrameActions, type FrameSlots } from "./slots";

function TabStrip({ slots, actions }: { slots: FrameSlots; actions: FrameActions }) {
  const strip = useRef<HTMLElement>(null);
  const shown = activeDocumentKey.value;
  // A tab opened or shown beyond the strip's edge is scrolled into view.
  useEffect(() => {
    strip.current?.querySelector(".tab.active")?.scrollIntoView({ block: "nearest", inline: "nearest" });
  }, [shown]);
  return (
    <nav class="tabs" ref={strip}>
      <div class="tab-list" role="tablist" aria-label="Documentos abiertos">
        <Slot of={slots.tabs} />
      </div>
      <button
        type="button"
        class="new-tab"
        title="Nueva consulta"
        aria-label="Nueva consulta"
        onClick={actions.newQueryTab}
      >
        +
      </button>
    </nav>
  );
}

/** The element's height, followed as it resizes; 0 until measured. */
function useHeightOf(box: RefObject<HTMLElement>): number {
  const [height, setHeight] = useState(0);
  useLayoutEffect(() => {
    const element = box.current;
    if (!element || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => setHeight(element.getBoundingClientRect().height));
    observer.observe(element);
    return () => observer.disconnect();
  }, []);
  return height;
}

function ResultsResizer({ content }: { content: RefObject<HTMLElement> }) {
  const contentHeight = useHeightOf(content);
  const drag = (event: PointerEvent) => {
    const box = content.current?.getBoundingClientRect();
    if (box) dragResultsTo(event.clientY, box.height, box.bottom);
  };
  return (
    <Resizer
      class="results-resizer"
      orientation="horizontal"
      label="Cambiar altura de los resultados"
      title="Arrastra para cambiar la altura · Doble clic para restablecer"
      value={resultsHeight.value}
      min={RESULTS_MIN_HEIGHT}
      max={largestResultsHeight(contentHeight)}
      // Up moves the line up: the results grow.
      onStep={(towards) => stepResultsHeight(towards === "start" ? 1 : -1, contentHeight)}
      onDrag={drag}
      onRelease={storeResultsHeight}
      onReset={resetResultsHeight}
    />
  );
}

/** The results area; the no-connection state comes before whatever body it shows. */
function Results({ noConnection, body }: { noConnection: boolean; body?: FrameSlots["resultsBody"] }) {
  return (
    <div class="results">
      {noConnection && <NoConnection />}
      <Slot of={body} />
    </div>
  );
}

function QueryDocument({ slots, content }: { slots: FrameSlots; content: RefObject<HTMLElement> }) {
  return (
    <>
      <div class="editor-pane">
        <Slot of={slots.editorPane} />
      </div>
      <ResultsResizer content={content} />
      <div class="results-tab-bar">
        <Slot of={slots.resultsTabBar} />
      </div>
      <Results
        noConnection={selectedConnectionId.value === null && resultsPaneTab.value === "results"}
        body={slots.resultsBody}
      />
    </>
  );
}

function TableDocument({ slots }: { slots: FrameSlots }) {
  return (
    <>
      <div class="document-toolbar">
        <Slot of={slots.tableToolbar} />
      </div>
      <Results noConnection={selectedConnectionId.value === null} body={slots.tableBody} />
      {currentResult.value?.pagination && (
        <div class="document-footer">
          <Slot of={slots.paginationBar} />
        </div>
      )}
    </>
  );
}

function OverviewDocument({ slots }: { slots: FrameSlots }) {
  return (
    <>
      <div class="document-toolbar">
        <Slot of={slots.overviewToolbar} />
      </div>
      <div class="document-body">
        <Slot of={slots.overviewTable} />
      </div>
      <div class="document-footer">
        <Slot of={slots.overviewFooter} />
      </div>
    </>
  );
}

/** The tab strip, then the shown document's rows by view mode, or the no-document panel. */
export function Content({ slots, actions }: { slots: FrameSlots; actions: FrameActions }) {
  const content = useRef<HTMLElement>(null);
  const mode = viewMode.value;
  const queryTabShown = mode === "query" && activeQueryTab.value !== null;

  let shown: ComponentChildren;
  if (queryTabShown) shown = <QueryDocument slots={slots} content={content} />;
  else if (mode === "table") shown = <TableDocument slots={slots} />;
  else if (mode === "tables" && objectsTarget.value) shown = <OverviewDocument slots={slots} />;
  else shown = <NoDocument />;

  const modeClass = mode === "table" ? " table-mode" : mode === "tables" ? " tables-mode" : "";
  // Without a query tab the layout keeps the default results height.
  const results = queryTabShown ? resultsHeight.value : DEFAULT_RESULTS_HEIGHT;
  return (
    <main ref={content} class={`content${modeClass}`} style={{ "--results-height": `${results}px` }}>
      <TabStrip slots={slots} actions={actions} />
      {shown}
    </main>
  );
}
