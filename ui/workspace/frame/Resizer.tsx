import { useRef, useState } from "preact/hooks";

interface ResizerProps {
  class: string;
  orientation: "vertical" | "horizontal";
  label: string;
  title?: string;
  /** Each pointer move of a drag begun on the resizer, with the primary button pressed. */
  onDrag(event: PointerEvent): void;
  /** The drag ended. */
  onRelease(): void;
  /** Double click. */
  onReset(): void;
}

/** A separator that the user drags; it keeps the pointer while the drag lasts. */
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
      title={props.title}
      class={active ? `${props.class} dragging` : props.class}
      onPointerDown={start}
      onPointerMove={move}
      onPointerUp={end}
      onPointerCancel={end}
      onDblClick={props.onReset}
    />
  );
}
