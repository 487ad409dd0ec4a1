import { useEffect, useRef } from "preact/hooks";

/** A ref for the field that takes the focus when its dialog opens (the autofocus attribute
 *  is ignored for content added after the page has loaded). */
export function useFocusOnOpen<T extends HTMLElement>(enabled = true) {
  const ref = useRef<T>(null);
  useEffect(() => {
    if (enabled) ref.current?.focus();
  }, []);
  return ref;
}
