// Where a context menu opens: at the pointer, kept inside the window. A plain module, so that
// the state that opens a menu places it without importing the menu's component.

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
