import { Plus, Search } from "lucide-preact";
import { openNewConnection } from "../../connections/state";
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
import { Slot, type FrameSlots } from "./slots";

export function Sidebar({ slots }: { slots: FrameSlots }) {
  return (
    <aside class="sidebar">
      <div class="panel-title">
        <span>CONEXIONES</span>
        <button type="button" aria-label="Nueva conexión" onClick={openNewConnection}>
          <Plus size={15} />
        </button>
      </div>
      <label class="search">
        <Search size={14} />
        <Slot of={slots.search} />
      </label>
      <div class="tree">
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
      onDrag={(event) => dragSidebarTo(event.clientX)}
      onRelease={storeSidebarWidth}
      onReset={resetSidebarWidth}
    />
  );
}
      value={sidebarWidth.value}
      min={SIDEBAR_MIN_WIDTH}
      max={SIDEBAR_MAX_WIDTH}
      onStep={(towards) => stepSidebarWidth(towards === "end" ? 1 : -1)}
