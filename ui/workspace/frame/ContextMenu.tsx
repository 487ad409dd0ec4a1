// The look, placement and item behaviour shared by the context menus. Their owners open
// them at `menuPosition(...)` and render them while their workspace item is set; the frame
// closes every menu on any click outside one or when the window loses focus.

import type { ComponentChildren } from "preact";
import { createContext } from "preact";
import { useContext } from "preact/hooks";

export interface MenuSize {
  width: number;
  /** The height assumed when placing the menu; the real one may be smaller or scroll. */
  height: number;
}

export const CONNECTION_MENU_SIZE: MenuSize = { width: 220, height: 285 };
export const TABLE_MENU_SIZE: MenuSize = { width: 240, height: 510 };

const MARGIN = 8;

/** The menu's top-left corner for a pointer position, kept inside the window. */
export function menuPosition(
  pointerX: number,
  pointerY: number,
  size: MenuSize,
  viewport: { width: number; height: number } = { width: window.innerWidth, height: window.innerHeight },
): { x: number; y: number } {
  return {
    x: Math.max(MARGIN, Math.min(pointerX, viewport.width - size.width - MARGIN)),
    y: Math.max(MARGIN, Math.min(pointerY, viewport.height - size.height - MARGIN)),
  };
}

const CloseMenu = createContext<() => void>(() => {});

interface ContextMenuProps {
  x: number;
  y: number;
  size: MenuSize;
  /** Added to `context-menu`, e.g. "table-context-menu". */
  class?: string;
  /** A first line that stays pinned while the items scroll. */
  title?: string;
  onClose(): void;
  children: ComponentChildren;
}

export function ContextMenu(props: ContextMenuProps) {
  return (
    <div
      class={props.class ? `context-menu ${props.class}` : "context-menu"}
      role="menu"
      style={{ left: `${props.x}px`, top: `${props.y}px`, width: `${props.size.width}px` }}
      // A click inside a menu stays there; the window's closing listener passes it over too.
      onClick={(event) => event.stopPropagation()}
      onContextMenu={(event) => event.preventDefault()}
    >
      {props.title !== undefined && <div class="menu-title">{props.title}</div>}
      <CloseMenu.Provider value={props.onClose}>{props.children}</CloseMenu.Provider>
    </div>
  );
}

interface MenuItemProps {
  icon?: ComponentChildren;
  label: string;
  danger?: boolean;
  disabled?: boolean;
  onSelect(): void;
}

/** An entry: starts its action, then closes its menu. */
export function MenuItem(props: MenuItemProps) {
  const close = useContext(CloseMenu);
  return (
    <button
      type="button"
      role="menuitem"
      class={props.danger ? "menu-item danger" : "menu-item"}
      disabled={props.disabled}
      onClick={() => {
        props.onSelect();
        close();
      }}
    >
      {props.icon}
      {props.label}
    </button>
  );
}

export function MenuSeparator() {
  return <div class="menu-separator" role="separator" />;
}
