// The frame of every dialog: the backdrop, the box, its header with the close button and,
// for forms, the submit handling. A click on the backdrop does nothing. The keyboard stays in
// the dialog while it is open: it takes the focus, Tab goes round its controls, and the focus
// goes back to where it was when the dialog closes.

import type { ComponentChildren, JSX } from "preact";
import { X } from "lucide-preact";
import { useEffect, useId, useLayoutEffect, useRef, useState, type MutableRef } from "preact/hooks";

interface ModalProps {
  /** Added to `modal`: the dialog's own class ("connect-modal", "confirm-modal", …). */
  class?: string;
  title: string;
  subtitle?: ComponentChildren;
  /** The round icon badge above the title of a confirmation. */
  badge?: ComponentChildren;
  onClose(): void;
  /** While the dialog's own request runs: its close button is off, as its Cancel button is,
   *  so that a refusal still has the dialog to show in. */
  busy?: boolean;
  /** Makes the box a form; the browser's required-field check runs before this is called. */
  onSubmit?(): void;
  onKeyDown?(event: JSX.TargetedKeyboardEvent<HTMLElement>): void;
  children?: ComponentChildren;
}

const CONTROLS = "button, input, select, textarea, a[href], [tabindex]";

/** The controls that Tab reaches inside the box, in order. */
function tabStops(box: HTMLElement): HTMLElement[] {
  return Array.from(box.querySelectorAll<HTMLElement>(CONTROLS)).filter(
    (control) => control.tabIndex >= 0 && !control.matches(":disabled"),
  );
}

/** Tab past the last control goes to the first one, Shift+Tab before the first to the last. */
function keepTabInside(event: KeyboardEvent, box: HTMLElement): void {
  if (event.key !== "Tab" || event.defaultPrevented) return;
  const stops = tabStops(box);
  const focused = document.activeElement;
  const leaving = event.shiftKey ? focused === stops[0] || focused === box : focused === stops[stops.length - 1];
  if (!leaving && stops.length > 0) return;
  event.preventDefault();
  (event.shiftKey ? stops[stops.length - 1] : stops[0])?.focus();
}

/**
 * Gives the focus back, when the dialog closes, to what held it when the dialog opened (the
 * editor after Ctrl+S, a tree row…), unless something else has taken it meanwhile. Taken
 * while rendering: the dialog's own fields take the focus in their effects, before ours.
 */
function useFocusReturn(): MutableRef<HTMLDivElement | null> {
  const backdrop = useRef<HTMLDivElement>(null);
  const [opener] = useState(() => document.activeElement);
  useEffect(() => {
    // A dialog without a field of its own to focus takes the focus itself, so that the keyboard
    // and a screen reader start from its title rather than from the page behind it.
    const box = backdrop.current?.firstElementChild;
    if (box instanceof HTMLElement && !box.contains(document.activeElement)) box.focus();
    return () => {
      const now = document.activeElement;
      const lost = now === null || now === document.body || backdrop.current?.contains(now);
      if (lost && opener instanceof HTMLElement && opener.isConnected) opener.focus();
    };
  }, []);
  return backdrop;
}

/**
 * Keeps the focus inside the dialog when the control holding it goes away (a button swapped
 * for another as the dialog changes phase): the box takes it, so that Tab goes on from there
 * and a second press of Enter or Space lands on nothing.
 */
function useFocusKept(): MutableRef<HTMLElement | null> {
  const box = useRef<HTMLElement>(null);
  useLayoutEffect(() => {
    const now = document.activeElement;
    if (now === null || now === document.body) box.current?.focus({ preventScroll: true });
  });
  return box;
}

export function Modal(props: ModalProps) {
  const backdrop = useFocusReturn();
  const box = useFocusKept();
  const titleId = useId();
  const boxClass = props.class ? `modal ${props.class}` : "modal";
  const content = (
    <>
      <div class="modal-header">
        <div class="modal-title">
          {props.badge && <div class="confirm-badge">{props.badge}</div>}
          <h2 id={titleId}>{props.title}</h2>
          {props.subtitle && <p>{props.subtitle}</p>}
        </div>
        <button type="button" class="icon" aria-label="Cerrar" disabled={props.busy} onClick={props.onClose}>
          <X size={18} />
        </button>
      </div>
      {props.children}
    </>
  );
  const common = {
    class: boxClass,
    role: "dialog" as const,
    "aria-modal": true,
    "aria-labelledby": titleId,
    tabIndex: -1,
    onKeyDown: (event: JSX.TargetedKeyboardEvent<HTMLElement>) => {
      props.onKeyDown?.(event);
      keepTabInside(event, event.currentTarget);
    },
  };
  const submit = props.onSubmit;
  return (
    <div
      class="modal-backdrop"
      ref={backdrop}
      // A press on the backdrop would move the focus to the page behind the dialog.
      onMouseDown={(event) => event.target === event.currentTarget && event.preventDefault()}
    >
      {submit ? (
        <form
          {...common}
          ref={box as MutableRef<HTMLFormElement | null>}
          onSubmit={(event) => {
            event.preventDefault();
            submit();
          }}
        >
          {content}
        </form>
      ) : (
        <div {...common} ref={box as MutableRef<HTMLDivElement | null>}>
          {content}
        </div>
      )}
    </div>
  );
}
