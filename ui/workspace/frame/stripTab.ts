// What every tab of the strip shares, whatever document it shows.

/** The tab beside `tab` in the direction of the arrow key, or the first or last tab for Home and End. */
function neighbour(tab: HTMLElement, key: string): HTMLElement | undefined {
  const tabs = Array.from(tab.parentElement?.querySelectorAll<HTMLElement>('[role="tab"]') ?? []);
  const at = tabs.indexOf(tab);
  if (key === "Home") return tabs[0];
  if (key === "End") return tabs[tabs.length - 1];
  return tabs[at + (key === "ArrowLeft" ? -1 : 1)];
}

/**
 * A tab is reached with Tab and shown with Enter or Space, like a button; the arrow keys, Home
 * and End move the focus along the strip. Keys pressed on the tab's own close button stay
 * that button's.
 */
export function stripTabKeys(show: () => void) {
  return {
    tabIndex: 0,
    onKeyDown: (event: KeyboardEvent) => {
      if (event.target !== event.currentTarget) return;
      const tab = event.currentTarget as HTMLElement;
      if (event.key === "Enter" || event.key === " ") {
        event.preventDefault();
        show();
      } else if (["ArrowLeft", "ArrowRight", "Home", "End"].includes(event.key)) {
        event.preventDefault();
        neighbour(tab, event.key)?.focus();
      }
    },
  };
}
