/** Scrolls `box` the least that shows a row whole below the box's sticky header of `header` px:
 *  the row's top lies `top` px from the top of the box's content, header included. */
export function revealRow(box: HTMLElement, top: number, height: number, header: number): void {
  if (top - header < box.scrollTop) box.scrollTop = top - header;
  else if (top + height > box.scrollTop + box.clientHeight) box.scrollTop = top + height - box.clientHeight;
}
