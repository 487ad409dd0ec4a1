import type { ComponentChildren, RefObject } from "preact";
import { useLayoutEffect, useState } from "preact/hooks";

interface CommandProps {
  icon: ComponentChildren;
  label: string;
  /** Too little room for the label: the icon alone, the label as tooltip and accessible name. */
  narrow: boolean;
  disabled: boolean;
  onClick: () => void;
  class?: string;
  title?: string;
  /** The accessible name, where the label alone would not tell the button from its likes. */
  name?: string;
}

/** A toolbar button: its icon and label, or its icon alone where the toolbar is narrow. */
export function Command({ icon, label, narrow, title, name, ...button }: CommandProps) {
  return (
    <button
      type="button"
      aria-label={name ?? (narrow ? label : undefined)}
      title={title ?? (narrow ? label : undefined)}
      {...button}
    >
      {icon}
      {narrow ? null : label}
    </button>
  );
}

/** Whether the element is narrower than `width` px, followed as it resizes. */
export function useNarrowerThan(box: RefObject<HTMLElement>, width: number): boolean {
  const [narrow, setNarrow] = useState(false);
  useLayoutEffect(() => {
    const element = box.current;
    if (!element || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => setNarrow(element.getBoundingClientRect().width < width));
    observer.observe(element);
    return () => observer.disconnect();
  }, [width]);
  return narrow;
}
