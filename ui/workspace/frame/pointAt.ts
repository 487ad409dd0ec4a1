import { fireEvent } from "@testing-library/preact";

/** For tests: points at a `CutText` whose text the browser would draw `drawn` px wide in a box
 *  of `box` px (the test page lays nothing out), and answers the tooltip it then has. */
export function pointAt(element: Element, drawn: number, box: number): string {
  Object.defineProperties(element, {
    scrollWidth: { value: drawn, configurable: true },
    clientWidth: { value: box, configurable: true },
  });
  fireEvent.pointerEnter(element);
  return (element as HTMLElement).title;
}
