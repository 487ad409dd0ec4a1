// The building block of every feature's state.ts: a signal that the module writes
// privately and exports read-only, and that resetAllState puts back to its initial
// value (a fresh window in tests). A dialog's target is one with its two operations.

import { batch, signal, type ReadonlySignal, type Signal } from "@preact/signals";

const resets: Array<() => void> = [];

/** A writable signal for its state module only; `initial` is read again on every reset. */
export function stateItem<T>(initial: () => T): Signal<T> {
  const item = signal(initial());
  resets.push(() => {
    item.value = initial();
  });
  return item;
}

/** The face a state module exports: readable by all, written only by its operations. */
export function readOnly<T>(item: Signal<T>): ReadonlySignal<T> {
  return item;
}

/** A dialog (or menu) that shows while its target is set, closed at start. */
export interface DialogTarget<T> {
  readonly target: ReadonlySignal<T | null>;
  /** A dialog with nothing to show but itself is opened with `true`. */
  readonly open: (target: T) => void;
  readonly close: () => void;
}

/** A dialog's target and the only two operations that write it; a module exports them under
 *  the dialog's own names. */
export function dialogTarget<T>(): DialogTarget<T> {
  const target = stateItem<T | null>(() => null);
  return {
    target,
    open: (value) => {
      target.value = value;
    },
    close: () => {
      target.value = null;
    },
  };
}

/** Every state item of every loaded module back to its initial value. */
export function resetAllState(): void {
  batch(() => {
    for (const reset of resets) reset();
  });
}
