// What every tab of the strip shares, whatever document it shows.

/**
 * A tab is reached with Tab and shown with Enter or Space, like a button; keys pressed on the
 * tab's own close button stay that button's.
 */
export function stripTabKeys(show: () => void) {
  return {
    tabIndex: 0,
    onKeyDown: (event: KeyboardEvent) => {
      if (event.target !== event.currentTarget || (event.key !== "Enter" && event.key !== " ")) return;
      event.preventDefault();
      show();
    },
  };
}
