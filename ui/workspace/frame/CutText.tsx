import type { ComponentChildren } from "preact";
import { useState } from "preact/hooks";

interface CutTextProps {
  /** The whole text, shown as the tooltip while the drawn one is cut. */
  text: string;
  /** Its style, or its container's, cuts it to one line with an ellipsis. */
  class?: string;
  /** What is drawn, when more than the text (a mark after it). */
  children?: ComponentChildren;
  /** Off while a menu opened at the pointer would lie under the tooltip. */
  tooltip?: boolean;
}

/**
 * A one-line text that its box may cut: pointed at while cut, it shows the whole text as its
 * tooltip, so that names which differ only past the cut can be told apart. Measured when the
 * pointer arrives, since a column or a window may have been resized since it was drawn.
 */
export function CutText({ text, class: className, children, tooltip = true }: CutTextProps) {
  const [cut, setCut] = useState(false);
  return (
    <span
      class={className}
      title={cut && tooltip ? text : undefined}
      onPointerEnter={(event) => {
        const box = event.currentTarget;
        setCut(box.scrollWidth > box.clientWidth);
      }}
    >
      {children ?? text}
    </span>
  );
}
