// The phases shared by the backup and restore dialogs: idle, working on an attempt that Stop
// can abort, or stopped.

import { useRef, useState } from "preact/hooks";

export type Phase = "idle" | "working" | "stopped";

export function useRunningAttempt() {
  const [phase, setPhase] = useState<Phase>("idle");
  const [progress, setProgress] = useState(0);
  const [label, setLabel] = useState("Preparando…");
  const handle = useRef<AbortController | null>(null);

  /** Runs one attempt; `attempt` is true on success, when the dialog has been closed. */
  const start = async (
    attempt: (signal: AbortSignal, onProgress: (progress: number, label: string) => void) => Promise<boolean>,
  ) => {
    const controller = new AbortController();
    handle.current = controller;
    setProgress(0);
    setLabel("Preparando…");
    setPhase("working");
    const done = await attempt(controller.signal, (value, text) => {
      setProgress(value);
      setLabel(text);
    });
    if (handle.current === controller) handle.current = null;
    if (!done && !controller.signal.aborted) setPhase("idle");
  };

  const stop = () => {
    handle.current?.abort();
    handle.current = null;
    setPhase("stopped");
  };

  /** "Cancelar" and the close button: a running attempt is stopped first. */
  const cancel = (close: () => void) => {
    if (phase === "working") stop();
    close();
  };

  return { phase, progress, label, start, stop, cancel };
}

/**
 * Stop takes the place of the button that started the attempt, and "Reintentar" the place of
 * Stop: the second click of a double-click would undo the first (and a backup row's second
 * click would download the file again). Only a series' first click counts (a key press, which
 * has no count, counts too). The dialogs key the two buttons, so that the focus leaves with the
 * one pressed and a second Enter does not reach its successor.
 */
export function repeatedClick(event: MouseEvent): boolean {
  return event.detail > 1;
}
