// The building block of every feature's state.ts: a signal that the module writes
// privately and exports read-only, and that resetAllState puts back to its initial
// value (a fresh window in tests).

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

/** Every state item of every loaded module back to its initial value. */
export function resetAllState(): void {
  batch(() => {
    for (const reset of resets) reset();
  });
}
