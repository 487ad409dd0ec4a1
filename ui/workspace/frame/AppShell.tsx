import { useEffect } from "preact/hooks";
import { sidebarWidth } from "../state";
import { Content } from "./Content";
import { Footer } from "./Footer";
import { closeContextMenus, closeMenusOnClickOutside } from "./layout";
import { Sidebar, SidebarResizer } from "./Sidebar";
import { Slot, type FrameActions, type FrameSlots } from "./slots";
import { Toasts } from "./Toasts";
import { Toolbar } from "./Toolbar";

/** The window: toolbar, sidebar and content, footer; dialogs, toasts and menus above them. */
export function AppShell({ slots, actions }: { slots: FrameSlots; actions: FrameActions }) {
  useEffect(() => {
    window.addEventListener("click", closeMenusOnClickOutside, true);
    window.addEventListener("blur", closeContextMenus);
    return () => {
      window.removeEventListener("click", closeMenusOnClickOutside, true);
      window.removeEventListener("blur", closeContextMenus);
    };
  }, []);

  return (
    <div class="app-shell">
      <Toolbar actions={actions} />
      <div class="workspace" style={{ "--sidebar-width": `${sidebarWidth.value}px` }}>
        <Sidebar slots={slots} actions={actions} />
        <Content slots={slots} actions={actions} />
        <SidebarResizer />
      </div>
      <Footer />
      <Slot of={slots.dialogs} />
      <Toasts />
      <Slot of={slots.menus} />
    </div>
  );
}
