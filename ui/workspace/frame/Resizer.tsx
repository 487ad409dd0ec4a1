import { useRef, useState } from "preact/hooks";

interface ResizerProps {
  class: string;
  orientation: "vertical" | "horizontal";
  label: string;
  title?: string;
  /** The size it sets, and its limits, for a screen reader. */
  value: number;
  min: number;
  max: number;
  /** An arrow key: towards the start (left or up) or the end (right or down). */
  onStep(towards: "start" | "end"): void;
  /** Each pointer move of a drag begun on the resizer, with the primary button pressed. */
  onDrag(event: PointerEvent): void;
  /** The drag ended. */
  onRelease(): void;
  /** Double click. */
  onReset(): void;
}

const KEY_TOWARDS: Record<string, "start" | "end"> = {
  ArrowLeft: "start",
  ArrowUp: "start",
  ArrowRight: "end",
  ArrowDown: "end",
};

/** A separator that the user drags, or moves with the arrow keys once focused; it keeps the
 *  pointer while a drag lasts. */
export function Resizer(props: ResizerProps) {
  const dragging = useRef(false);
  const [active, setActive] = useState(false);

  const start = (event: PointerEvent) => {
    if (event.button !== 0) return;
    event.preventDefault();
    (event.currentTarget as Element).setPointerCapture(event.pointerId);
    dragging.current = true;
    setActive(true);
  };
  const move = (event: PointerEvent) => {
    if (dragging.current && (event.buttons & 1) !== 0) props.onDrag(event);
  };
  const end = (event: PointerEvent) => {
    if (!dragging.current) return;
    const target = event.currentTarget as Element;
    if (target.hasPointerCapture(event.pointerId)) target.releasePointerCapture(event.pointerId);
    dragging.current = false;
    setActive(false);
    props.onRelease();
  };

  return (
    <div
      role="separator"
      aria-orientation={props.orientation}
      aria-label={props.label}
      aria-valuenow={props.value}
      aria-valuemin={props.min}
      aria-valuemax={props.max}
      tabIndex={0}
      title={props.title}
      class={active ? `${props.class} dragging` : props.class}
      onPointerDown={start}
      onPointerMove={move}
      onPointerUp={end}
      onPointerCancel={end}
      onDblClick={props.onReset}
      onKeyDown={(event) => {
        const towards = KEY_TOWARDS[event.key];
        if (!towards) return;
        event.preventDefault();
        props.onStep(towards);
      }}
    />
  );
}
