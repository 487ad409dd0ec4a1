// The one grid that draws a result: a query result, or a table page with what the table page
// adds (its filtered rows, the selection, sorting, editing), all given as props. Only the rows
// in view (plus a margin) are in the DOM. The grid takes the focus for the keyboard: the arrow
// keys scroll it, and on a table page move the row selection.

import { ArrowDown, ArrowUp } from "lucide-preact";
import { Component, type ComponentType } from "preact";
import { useId, useLayoutEffect, useMemo, useRef, useState } from "preact/hooks";
import { cellKey } from "../tables/edits";
import type { Cell, ResultSet, SortDirection, TableSort } from "../workspace/records";
import { CutText } from "../workspace/frame/CutText";
import { revealRow } from "../workspace/frame/reveal";
import { drawnCellText } from "./cellText";
import { columnWindow, ROW_HEIGHT, rowWindow, type ColumnWindow } from "./rowWindow";
import { columnResizeDrag, columnWidths, endColumnResize, moveColumnResize, startColumnResize } from "./state";
import { columnWidth, columnWidthKey } from "./widths";

/** What record editing plugs into a table page's grid. */
export interface GridEdit {
  /** Cells of non-key columns are inputs. */
  editMode: boolean;
  /** "{rowIndex}:{columnIndex}" to the text typed into that cell. */
  modifiedCells: Record<string, string>;
  /** The input drawn in an editable cell; clicks inside it never select the row. */
  Input: ComponentType<EditInputProps>;
}

export interface EditInputProps {
  rowIndex: number;
  columnIndex: number;
  /** The column's name, which also names the input for a screen reader. */
  column: string;
  value: Cell;
}

/** What a table page adds to the grid; a query result has none of it. */
export interface GridPage {
  /** Indexes of the rows drawn (those passing the page filter), in order; null draws them all. */
  rows: number[] | null;
  /** Index into the result's rows, never into `rows`. */
  selected: number | null;
  /** A row click, or an arrow key on the focused grid. */
  onSelect: (index: number) => void;
  /** Drawn as an arrow on its column. */
  sort: TableSort | null;
  /** A click on a header cell, or Enter or Space on a focused one. */
  onSort: (column: string) => void;
  edit: GridEdit;
}

export interface ResultGridProps {
  result: ResultSet | null;
  /** Names the columns' widths ("{label}:{column}"): the table last shown, so that a query
   *  result shares the widths of its same-named columns. */
  widthLabel: string;
  /** A table page's rows, selection, sort and editing. */
  page?: GridPage;
}

const SORT_TITLE = "Clic: ordenar ascendente/descendente/sin orden";

/** Where each key takes the selection, from its position among the rows shown (-1: none there). */
const SELECTION_KEYS: Record<string, (at: number, count: number) => number> = {
  ArrowDown: (at, count) => Math.min(at + 1, count - 1),
  ArrowUp: (at) => Math.max(at - 1, 0),
  Home: () => 0,
  End: (_at, count) => count - 1,
};

/** Scrolls the least that shows the row at `position` whole, below the sticky header. Table
 *  pages are far below the height where the rows' scroll range is scaled. */
function keepRowInView(scroller: HTMLElement, position: number): void {
  const header = scroller.querySelector<HTMLElement>(".grid-header")?.offsetHeight ?? 0;
  revealRow(scroller, header + position * ROW_HEIGHT, ROW_HEIGHT, header);
}

/** Draws the result; nothing when there is none or it has no columns. */
export function ResultGrid({ result, ...props }: ResultGridProps) {
  if (!result || result.columns.length === 0) return null;
  return <Grid result={result} {...props} />;
}

interface GridProps extends ResultGridProps {
  result: ResultSet;
}

function Grid({ result, widthLabel, page }: GridProps) {
  const scroller = useRef<HTMLDivElement>(null);
  // Until the first measurement the window's size stands in for the grid's.
  const [view, setView] = useState({
    top: 0,
    left: 0,
    height: globalThis.innerHeight || 0,
    width: globalThis.innerWidth || 0,
  });
  const scrolledTo = (top: number, left: number) =>
    setView((shown) => (shown.top === top && shown.left === left ? shown : { ...shown, top, left }));
  const resizedTo = (height: number, width: number) =>
    setView((shown) => (shown.height === height && shown.width === width ? shown : { ...shown, height, width }));

  // Measured after layout, so that drawing never waits for a layout of its own.
  useLayoutEffect(() => {
    const element = scroller.current;
    if (!element || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(([entry]) => resizedTo(entry.contentRect.height, entry.contentRect.width));
    observer.observe(element);
    return () => observer.disconnect();
  }, []);

  // Another result starts at its first row.
  useLayoutEffect(() => {
    if (view.top === 0 || !scroller.current) return;
    scroller.current.scrollTop = 0;
    scrolledTo(0, view.left);
  }, [result]);

  const keys = useMemo(() => new Set(result.primaryKeys ?? []), [result]);

  const tableMode = page !== undefined;
  const widths = columnWidths.value;
  const columnWidthsPx = result.columns.map((column) => columnWidth(widths, columnWidthKey(widthLabel, column)));
  const indexes = page?.rows ?? null;
  const rowCount = indexes ? indexes.length : result.rows.length;
  const slice = rowWindow(rowCount, view.top, view.height);
  const columnSlice = columnWindow(columnWidthsPx, view.left, view.width);
  // The same object while the same columns are drawn, so that rows in view are not drawn again.
  const drawnColumns = useMemo(() => columnSlice, [columnSlice.start, columnSlice.end]);
  const selected = page?.selected ?? null;
  const selectedPosition = selected === null ? -1 : indexes ? indexes.indexOf(selected) : selected;
  const rowIds = useId();
  const rowId = (index: number) => `${rowIds}-row-${index}`;

  const rows = [];
  for (let position = slice.start; position < slice.end; position++) {
    const index = indexes ? indexes[position] : position;
    rows.push(
      <GridRow
        key={index}
        index={index}
        position={position}
        row={result.rows[index]}
        keys={keys}
        columns={result.columns}
        drawnColumns={drawnColumns}
        selected={index === selected}
        id={rowId(index)}
        tableMode={tableMode}
        edit={page?.edit}
      />,
    );
  }

  const selectClickedRow = (event: MouseEvent) => {
    const target = event.target as HTMLElement;
    if (!page || target.closest("input, textarea, select")) return;
    const row = target.closest<HTMLElement>("[data-row]");
    if (row) page.onSelect(Number(row.dataset.row));
  };

  const moveSelection = (event: KeyboardEvent) => {
    const target = SELECTION_KEYS[event.key];
    if (!page || !target || event.target !== event.currentTarget || rowCount === 0) return;
    event.preventDefault();
    const position = target(selectedPosition, rowCount);
    page.onSelect(indexes ? indexes[position] : position);
    keepRowInView(event.currentTarget as HTMLElement, position);
  };
  const selectedDrawn = selectedPosition >= slice.start && selectedPosition < slice.end;

  return (
    // biome-ignore lint/a11y/useAriaPropsSupportedByRole: a query's result is a table; only a table page selects a row, as a grid
    <div
      ref={scroller}
      class="result-grid"
      role={tableMode ? "grid" : "table"}
      aria-rowcount={rowCount + 1}
      aria-activedescendant={selected !== null && selectedDrawn ? rowId(selected) : undefined}
      tabIndex={0}
      onKeyDown={moveSelection}
      onScroll={(event) => {
        const element = event.currentTarget as HTMLElement;
        scrolledTo(element.scrollTop, element.scrollLeft);
      }}
    >
      <div
        class="result-grid-sizer"
        style={{
          width: `${columnWidthsPx.reduce((sum, width) => sum + width, 0)}px`,
          "--grid-columns": columnWidthsPx.map((width) => `${width}px`).join(" "),
        }}
      >
        <div class="grid-header" role="row" aria-rowindex={1}>
          {result.columns.map((column, columnIndex) => (
            <HeaderCell
              key={column}
              column={column}
              type={result.columnTypes[column]}
              primaryKey={keys.has(column)}
              sort={page?.sort?.column === column ? page.sort.direction : null}
              widthKey={columnWidthKey(widthLabel, column)}
              width={columnWidthsPx[columnIndex]}
              onSort={page ? () => page.onSort(column) : undefined}
            />
          ))}
        </div>
        <div class="grid-body" style={{ height: `${slice.bodyHeight}px` }} onClick={selectClickedRow}>
          <div class="grid-rows" style={{ transform: `translateY(${slice.offset}px)` }}>
            {rows}
          </div>
        </div>
      </div>
    </div>
  );
}

interface HeaderCellProps {
  column: string;
  type: string | undefined;
  primaryKey: boolean;
  sort: SortDirection | null;
  widthKey: string;
  width: number;
  /** Table mode: a click, or Enter or Space on the focused cell. */
  onSort?: () => void;
}

const ARIA_SORT = { asc: "ascending", desc: "descending" } as const;

function HeaderCell({ column, type, primaryKey, sort, widthKey, width, onSort }: HeaderCellProps) {
  const classes = ["grid-header-cell"];
  if (primaryKey) classes.push("primary-key-column");
  if (sort) classes.push("sorted-column");
  const Arrow = sort === "asc" ? ArrowUp : ArrowDown;
  return (
    <div
      role="columnheader"
      class={classes.join(" ")}
      title={SORT_TITLE}
      aria-sort={sort ? ARIA_SORT[sort] : undefined}
      tabIndex={onSort ? 0 : undefined}
      onClick={onSort}
      onKeyDown={(event) => {
        if (!onSort || event.target !== event.currentTarget || (event.key !== "Enter" && event.key !== " ")) return;
        event.preventDefault();
        onSort();
      }}
    >
      <div class="column-name">
        <CutText text={column}>
          {column}
          {primaryKey && " 🔑"}
        </CutText>
        {sort && <Arrow size={12} />}
      </div>
      {type && <CutText class="column-type" text={type} />}
      <ResizeHandle widthKey={widthKey} width={width} />
    </div>
  );
}

/** Drags the column's width; the press never reaches the header cell, so it never sorts. */
function ResizeHandle({ widthKey, width }: { widthKey: string; width: number }) {
  const dragging = columnResizeDrag.value?.widthKey === widthKey;
  const start = (event: PointerEvent) => {
    event.preventDefault();
    event.stopPropagation();
    const handle = event.currentTarget as HTMLElement;
    handle.setPointerCapture?.(event.pointerId);
    const drawn = handle.parentElement?.getBoundingClientRect().width;
    startColumnResize(widthKey, event.clientX, drawn || width);
  };
  const move = (event: PointerEvent) => {
    if (columnResizeDrag.value?.widthKey === widthKey) moveColumnResize(event.clientX);
  };
  const end = (event: PointerEvent) => {
    const handle = event.currentTarget as HTMLElement;
    if (handle.hasPointerCapture?.(event.pointerId)) handle.releasePointerCapture(event.pointerId);
    if (columnResizeDrag.value?.widthKey === widthKey) endColumnResize();
  };
  return (
    <div
      class={dragging ? "column-resize-handle dragging" : "column-resize-handle"}
      onPointerDown={start}
      onPointerMove={move}
      onPointerUp={end}
      onPointerCancel={end}
      onClick={(event) => event.stopPropagation()}
    />
  );
}

interface GridRowProps {
  index: number;
  position: number;
  row: Cell[];
  columns: string[];
  /** Only these cells are drawn, each in its own grid column. */
  drawnColumns: ColumnWindow;
  keys: Set<string>;
  selected: boolean;
  /** The row's element id, which the grid names as its active row when it is selected. */
  id: string;
  /** Rows can be selected, and say whether they are. */
  tableMode: boolean;
  edit: GridEdit | undefined;
}

/** A drawn row; while scrolling, rows that stay in the window are not drawn again. */
class GridRow extends Component<GridRowProps> {
  shouldComponentUpdate(next: GridRowProps): boolean {
    const shown = this.props;
    return (Object.keys(next) as Array<keyof GridRowProps>).some((name) => shown[name] !== next[name]);
  }

  render({ index, position, row, columns, drawnColumns, keys, selected, id, tableMode, edit }: GridRowProps) {
    const cells = [];
    for (let columnIndex = drawnColumns.start; columnIndex < drawnColumns.end; columnIndex++) {
      const column = columns[columnIndex];
      const value = row[columnIndex] ?? null;
      const modified = edit?.modifiedCells[cellKey(index, columnIndex)];
      const classes = ["grid-cell"];
      if (value === null && modified === undefined) classes.push("null");
      if (modified !== undefined) classes.push("cell-modified");
      const editable = edit?.editMode === true && !keys.has(column);
      if (editable) classes.push("cell-editable");
      cells.push(
        <div
          key={columnIndex}
          role="cell"
          class={classes.join(" ")}
          style={
            columnIndex === drawnColumns.start && columnIndex > 0 ? { gridColumnStart: columnIndex + 1 } : undefined
          }
        >
          {editable ? (
            <edit.Input rowIndex={index} columnIndex={columnIndex} column={column} value={value} />
          ) : (
            drawnCellText(value)
          )}
        </div>,
      );
    }
    return (
      <div
        role="row"
        id={id}
        aria-selected={tableMode ? selected : undefined}
        class={selected ? "grid-row selected-record" : "grid-row"}
        aria-rowindex={position + 2}
        data-row={index}
      >
        {cells}
      </div>
    );
  }
}
