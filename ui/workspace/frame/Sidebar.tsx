import { Plus, Search } from "lucide-preact";
import { sidebarWidth } from "../state";
import {
  dragSidebarTo,
  resetSidebarWidth,
  SIDEBAR_MAX_WIDTH,
  SIDEBAR_MIN_WIDTH,
  stepSidebarWidth,
  storeSidebarWidth,
} from "./layout";
import { Resizer } from "./Resizer";
import { Slot, type FrameActions, type FrameSlots } from "./slots";

/** The arrow keys move the focus to the tree's previous or next control, Home and End to its
 *  first or last, as in a desktop tree; Tab still goes through them one by one. */
function moveInTree(event: KeyboardEvent) {
  const steps: Record<string, number> = { ArrowUp: -1, ArrowDown: 1, Home: -Infinity, End: Infinity };
  const step = steps[event.key];
  if (step === undefined || !(event.target instanceof HTMLButtonElement)) return;
  const controls = Array.from(
    (event.currentTarget as HTMLElement).querySelectorAll<HTMLElement>("button:not(:disabled)"),
  );
  const at = controls.indexOf(event.target);
  const next = controls[Math.min(Math.max(at + step, 0), controls.length - 1)];
  event.preventDefault();
  next?.focus();
}

export function Sidebar({ slots, actions }: { slots: FrameSlots; actions: FrameActions }) {
  return (
    <aside class="sidebar">
      <div class="panel-title">
        <span>CONEXIONES</span>
        <button type="button" aria-label="Nueva conexión" onClick={actions.newConnection}>
          <Plus size={15} />
        </button>
      </div>
      {/* biome-ignore lint/a11y/noLabelWithoutControl: the slot holds the search field */}
      <label class="search">
        <Search size={14} />
        <Slot of={slots.search} />
      </label>
      <div class="tree" onKeyDown={moveInTree}>
        <Slot of={slots.tree} />
      </div>
    </aside>
  );
}

export function SidebarResizer() {
  return (
    <Resizer
      class="sidebar-resizer"
      orientation="vertical"
      label="Cambiar ancho del explorador"
      value={sidebarWidth.value}
      min={SIDEBAR_MIN_WIDTH}
      max={SIDEBAR_MAX_WIDTH}
      onStep={(towards) => stepSidebarWidth(towards === "end" ? 1 : -1)}
      onDrag={(event) => dragSidebarTo(event.clientX)}
      onRelease={storeSidebarWidth}
      onReset={resetSidebarWidth}
    />
  );
}
