// Test set-up only: puts a state item straight into the state a test needs,
// bypassing the operations that own it. Production code calls the operations.

import type { ReadonlySignal, Signal } from "@preact/signals";

export function writable<T>(item: ReadonlySignal<T>): Signal<T> {
  return item as Signal<T>;
}
