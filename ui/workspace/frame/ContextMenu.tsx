// The look and item behaviour shared by the context menus. Their owners open them where
// `menuPosition.ts` places them and render them while their workspace item is set; the frame
// closes every menu on any click outside one or when the window loses focus. A menu takes the
// focus when it opens, so that it also works from the keyboard, and gives it back on closing.

import type { ComponentChildren } from "preact";
import { createContext } from "preact";
import { useContext, useLayoutEffect, useRef, type MutableRef } from "preact/hooks";
import type { MenuSize } from "./menuPosition";

interface MenuClosing {
  /** Gives the focus back to what held it when the menu opened, while the menu holds it. */
  returnFocus(): void;
  close(): void;
}

const Closing = createContext<MenuClosing>({ returnFocus: () => {}, close: () => {} });

/** The menu's enabled items, in order. */
const itemsOf = (menu: HTMLElement) =>
  Array.from(menu.querySelectorAll<HTMLElement>('[role="menuitem"]:not(:disabled)'));

/** Up and Down go round the items, Home and End to the first and last; Escape and Tab close. */
function menuKeys(event: KeyboardEvent, closing: MenuClosing): void {
  const items = itemsOf(event.currentTarget as HTMLElement);
  const at = items.indexOf(document.activeElement as HTMLElement);
  const targets: Record<string, number> = {
    ArrowDown: (at + 1) % items.length,
    ArrowUp: (at - 1 + items.length) % items.length,
    Home: 0,
    End: items.length - 1,
  };
  if (event.key === "Escape" || event.key === "Tab") {
    event.preventDefault();
    closing.returnFocus();
    closing.close();
  } else if (event.key in targets) {
    event.preventDefault();
    items[targets[event.key]]?.focus();
  }
}

interface ContextMenuProps {
  x: number;
  y: number;
  size: MenuSize;
  /** Added to `context-menu`, e.g. "table-context-menu". */
  class?: string;
  /** A first line that stays pinned while the items scroll. */
  title?: string;
  /** What a screen reader calls the menu; the title by default. */
  label?: string;
  onClose(): void;
  children: ComponentChildren;
}

/** A menu opened again elsewhere is a new one, which takes the focus again; both give it back
 *  to what held it before the first one opened. */
export function ContextMenu(props: ContextMenuProps) {
  const opener = useRef<Element | null>(null);
  const focused = document.activeElement;
  if (!focused?.closest(".context-menu")) opener.current = focused;
  return <OpenMenu key={`${props.x}:${props.y}`} opener={opener} {...props} />;
}

function OpenMenu({ opener, ...props }: ContextMenuProps & { opener: MutableRef<Element | null> }) {
  const menu = useRef<HTMLDivElement>(null);
  // Before the menu is first painted, so that a key pressed as soon as it shows reaches it.
  useLayoutEffect(() => {
    if (menu.current) itemsOf(menu.current)[0]?.focus();
  }, []);
  const closing: MenuClosing = {
    returnFocus: () => {
      const focused = document.activeElement;
      const held = focused === null || focused === document.body || menu.current?.contains(focused);
      const back = opener.current;
      if (held && back instanceof HTMLElement && back.isConnected) back.focus();
    },
    close: props.onClose,
  };
  return (
    <div
      ref={menu}
      class={props.class ? `context-menu ${props.class}` : "context-menu"}
      role="menu"
      aria-label={props.label ?? props.title}
      onKeyDown={(event) => menuKeys(event, closing)}
      style={{ left: `${props.x}px`, top: `${props.y}px`, width: `${props.size.width}px` }}
      // A click inside a menu stays there; the window's closing listener passes it over too.
      onClick={(event) => event.stopPropagation()}
      onContextMenu={(event) => event.preventDefault()}
    >
      {props.title !== undefined && <div class="menu-title">{props.title}</div>}
      <Closing.Provider value={closing}>{props.children}</Closing.Provider>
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

/** An entry: starts its action, then closes its menu. The focus is back where it was before
 *  the action starts, so that a dialog the action opens gives it back there too. */
export function MenuItem(props: MenuItemProps) {
  const { returnFocus, close } = useContext(Closing);
  return (
    <button
      type="button"
      role="menuitem"
      class={props.danger ? "menu-item danger" : "menu-item"}
      disabled={props.disabled}
      onClick={() => {
        returnFocus();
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
