// The virtual window: which rows of a long list are drawn for a scroll position. Rows have
// one fixed height, so the window is plain arithmetic and never measures the DOM.

/** Height of a body row in px; the grid's style sheet draws rows exactly this tall. */
export const ROW_HEIGHT = 33;
/** Rows drawn beyond each edge of the view, so that a fast scroll shows no blank strip. */
export const OVERSCAN_ROWS = 10;
/** Tallest body laid out. Browsers stop laying out somewhere above 17 million px; past this
 *  height a scrolled pixel moves more than one pixel of rows. */
export const MAX_BODY_HEIGHT = 10_000_000;

export interface RowWindowOptions {
  rowHeight: number;
  overscan: number;
  maxBodyHeight: number;
}

const DEFAULTS: RowWindowOptions = { rowHeight: ROW_HEIGHT, overscan: OVERSCAN_ROWS, maxBodyHeight: MAX_BODY_HEIGHT };

export interface RowWindow {
  /** Height of the scrolled body in px. */
  bodyHeight: number;
  /** Positions in the drawn list: the first drawn row and one past the last. */
  start: number;
  end: number;
  /** Where the first drawn row's top lies in the body, in px (negative rows are clipped). */
  offset: number;
}

export function rowWindow(
  rowCount: number,
  scrollTop: number,
  viewportHeight: number,
  options: RowWindowOptions = DEFAULTS,
): RowWindow {
  const { rowHeight, overscan, maxBodyHeight } = options;
  const rowsHeight = rowCount * rowHeight;
  const bodyHeight = Math.min(rowsHeight, maxBodyHeight);
  // The body's scroll range maps linearly onto the rows' own, which is longer past the cap.
  const scrollRange = Math.max(0, bodyHeight - viewportHeight);
  const top = Math.min(Math.max(0, scrollTop), scrollRange);
  const rowsTop = scrollRange > 0 ? (top * Math.max(0, rowsHeight - viewportHeight)) / scrollRange : 0;
  const start = Math.max(0, Math.floor(rowsTop / rowHeight) - overscan);
  const end = Math.min(rowCount, Math.ceil((rowsTop + viewportHeight) / rowHeight) + overscan);
  return { bodyHeight, start, end, offset: top - rowsTop + start * rowHeight };
}

/** Columns drawn beyond each side of the view, so that a sideways scroll shows no blank strip. */
export const OVERSCAN_COLUMNS = 2;

/** Indexes of the first drawn column and one past the last. */
export interface ColumnWindow {
  start: number;
  end: number;
}

/** Which columns of a row are drawn for a sideways scroll position: a table of hundreds of
 *  columns would otherwise lay out every cell of every row in view. */
export function columnWindow(
  widths: number[],
  scrollLeft: number,
  viewportWidth: number,
  overscan = OVERSCAN_COLUMNS,
): ColumnWindow {
  let start = 0;
  let left = 0;
  while (start < widths.length - 1 && left + widths[start] <= scrollLeft) left += widths[start++];
  let end = start;
  while (end < widths.length && left < scrollLeft + viewportWidth) left += widths[end++];
  return { start: Math.max(0, start - overscan), end: Math.min(widths.length, Math.max(end, start + 1) + overscan) };
}
