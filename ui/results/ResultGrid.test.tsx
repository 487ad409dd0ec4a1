import { act, cleanup, fireEvent, render } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ResultSet, Row } from "../workspace/records";
import { pageFilter, selectedRecordIndex, selectRecord, setPageFilter } from "../tables/state";
import { resetWorkspace } from "../workspace/state";
import { pointAt } from "../workspace/frame/pointAt";
import { rowsPassingFilter } from "./pageFilter";
import { ResultGrid, type EditInputProps, type GridEdit, type GridPage } from "./ResultGrid";
import { ROW_HEIGHT } from "./rowWindow";
import { columnResizeDrag, columnWidths } from "./state";

const VIEWPORT = 330; // ten rows

const clientes: ResultSet = {
  columns: ["id", "nombre", "datos"],
  columnTypes: { id: "integer", nombre: "text" },
  rows: [
    [1, "Ana", null],
    [2, "Luis", { vip: true }],
    [3, "Eva", [1, 2]],
  ],
  primaryKeys: ["id"],
  durationMs: 3,
  pagination: { page: 1, pageSize: 100, total: 3, totalPages: 1 },
};

function numbered(count: number): ResultSet {
  const rows: Row[] = Array.from({ length: count }, (_, index) => [index, `fila ${index}`]);
  return { columns: ["n", "texto"], columnTypes: {}, rows, durationMs: 1 };
}

beforeEach(() => {
  resetWorkspace();
  // No layout here: the grid's height is the window's until a resize is observed.
  vi.stubGlobal("innerHeight", VIEWPORT);
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

/** The widths' label of the table shown, which a query result shares. */
const LABEL = "tienda.clientes";

const NOT_EDITING: GridEdit = { editMode: false, modifiedCells: {}, Input: () => null };

/** A table page, its rows filtered and selected through the table page's state, as its body
 *  draws it; `page` sets the rest. */
function TablePage({ result, page }: { result: ResultSet; page: Partial<GridPage> }) {
  const table: GridPage = {
    rows: rowsPassingFilter(result.rows, pageFilter.value),
    selected: selectedRecordIndex.value,
    onSelect: selectRecord,
    sort: null,
    onSort: () => {},
    edit: NOT_EDITING,
    ...page,
  };
  return <ResultGrid result={result} widthLabel={LABEL} page={table} />;
}

function showTable(result: ResultSet, page: Partial<GridPage> = {}) {
  return render(<TablePage result={result} page={page} />);
}

const queryGrid = (result: ResultSet | null) => <ResultGrid result={result} widthLabel={LABEL} />;

function showQuery(result: ResultSet) {
  return render(queryGrid(result));
}

const headers = () => [...document.querySelectorAll<HTMLElement>(".grid-header-cell")];
const header = (name: string) =>
  headers().find((cell) => cell.querySelector(".column-name")!.textContent!.startsWith(name))!;
const bodyRows = () => [...document.querySelectorAll<HTMLElement>(".grid-row")];
const rowTexts = () => bodyRows().map((row) => [...row.children].map((cell) => cell.textContent));
const scroller = () => document.querySelector<HTMLElement>(".result-grid")!;

function scrollTo(top: number) {
  act(() => {
    scroller().scrollTop = top;
    fireEvent.scroll(scroller());
  });
}

describe("drawing", () => {
  it("draws headers with key mark and type, and every cell's text", () => {
    showTable(clientes);
    expect(headers().map((cell) => cell.textContent)).toEqual(["id 🔑integer", "nombretext", "datos"]);
    expect(header("id").classList.contains("primary-key-column")).toBe(true);
    expect(headers().every((cell) => cell.title === "Clic: ordenar ascendente/descendente/sin orden")).toBe(true);
    expect(rowTexts()).toEqual([
      ["1", "Ana", "NULL"],
      ["2", "Luis", '{"vip":true}'],
      ["3", "Eva", "[1,2]"],
    ]);
    expect(bodyRows()[0].children[2].classList.contains("null")).toBe(true);
    expect(bodyRows()[0].children[1].classList.contains("null")).toBe(false);
  });

  it("draws the start of a long text, never cutting a character in two; the page filter reads it whole", () => {
    const megabyte = `${"a".repeat(1_000_000)}fin`;
    const emojiAtCut = `${"b".repeat(999)}😀${"c".repeat(50)}`;
    showTable({
      ...clientes,
      rows: [
        [1, megabyte, null],
        [2, emojiAtCut, null],
      ],
    });
    expect(rowTexts().map((row) => row[1])).toEqual(["a".repeat(1000), "b".repeat(999)]);
    act(() => setPageFilter("afin"));
    expect(rowTexts().map((row) => row[0])).toEqual(["1"]);
  });

  it("draws nothing without a result or for a result without columns", () => {
    const { container, rerender } = render(queryGrid(null));
    expect(container.innerHTML).toBe("");
    rerender(queryGrid({ columns: [], columnTypes: {}, rows: [], durationMs: 1, affectedRows: 2 }));
    expect(container.innerHTML).toBe("");
  });

  it("gives a cut column name or type its whole text as tooltip, and leaves a whole one the sort hint", () => {
    const inicial = "fecha_de_registro_del_cliente_inicial";
    const final = "fecha_de_registro_del_cliente_final";
    showTable({
      columns: [inicial, final, "id"],
      columnTypes: { [inicial]: "character varying(255)", id: "integer" },
      rows: [],
      primaryKeys: ["id"],
      durationMs: 1,
    });
    const name = (column: string) => header(column).querySelector(".column-name > span")!;
    const type = (column: string) => header(column).querySelector(".column-type")!;
    expect([
      pointAt(name(inicial), 290, 156),
      pointAt(name(final), 275, 156),
      pointAt(type(inicial), 140, 156),
    ]).toEqual([inicial, final, ""]);
    expect([pointAt(name("id"), 30, 156), pointAt(type("id"), 40, 156)]).toEqual(["", ""]);
    expect(name("id").textContent).toBe("id 🔑");
    // Widened, a name drawn whole again gives the cell's sort hint back.
    expect(pointAt(name(final), 275, 300)).toBe("");
  });

  it("draws a result without rows as its headers alone", () => {
    showQuery({ ...numbered(0) });
    expect(headers()).toHaveLength(2);
    expect(bodyRows()).toHaveLength(0);
  });
});

describe("sorting", () => {
  it("shows the sort arrow and calls onSort in table mode only", () => {
    const onSort = vi.fn();
    const { rerender } = showTable(clientes, { sort: { column: "nombre", direction: "desc" }, onSort });
    expect(header("nombre").classList.contains("sorted-column")).toBe(true);
    expect(header("nombre").querySelector("svg")).not.toBeNull();
    expect(header("id").querySelector("svg")).toBeNull();
    fireEvent.click(header("nombre"));
    expect(onSort).toHaveBeenCalledWith("nombre");

    onSort.mockClear();
    rerender(queryGrid(clientes));
    // A query result whose column is named like the table's sort column shows no arrow.
    expect(header("nombre").classList.contains("sorted-column")).toBe(false);
    expect(header("nombre").querySelector("svg")).toBeNull();
    fireEvent.click(header("nombre"));
    expect(onSort).not.toHaveBeenCalled();
  });
});

describe("keyboard and screen readers", () => {
  const press = (key: string, target: Element = scroller()) => fireEvent.keyDown(target, { key });
  const selectedFlags = () => bodyRows().map((row) => row.getAttribute("aria-selected"));

  it("a table page is a grid whose arrow keys, Home and End select among the rows shown, named as its active row", () => {
    showTable(clientes);
    expect([scroller().getAttribute("role"), scroller().tabIndex]).toEqual(["grid", 0]);
    expect(bodyRows()[0].children[0].getAttribute("role")).toBe("cell");
    // "a" leaves Ana and Eva, the rows of index 0 and 2.
    act(() => setPageFilter("a"));
    expect(scroller().hasAttribute("aria-activedescendant")).toBe(false);
    const steps: Array<[string, number]> = [
      ["ArrowDown", 0],
      ["ArrowDown", 2],
      ["ArrowDown", 2],
      ["ArrowUp", 0],
      ["ArrowUp", 0],
      ["End", 2],
      ["Home", 0],
    ];
    for (const [key, index] of steps) {
      press(key);
      expect([key, selectedRecordIndex.value]).toEqual([key, index]);
    }
    expect(selectedFlags()).toEqual(["true", "false"]);
    expect(scroller().getAttribute("aria-activedescendant")).toBe(bodyRows()[0].id);
    // Keys pressed inside the grid's cells and inputs are theirs.
    press("ArrowDown", bodyRows()[0].children[1]);
    expect(selectedRecordIndex.value).toBe(0);
  });

  it("moving the selection scrolls the least that shows the row", () => {
    showTable(numbered(100));
    Object.defineProperty(scroller(), "clientHeight", { value: VIEWPORT });
    press("End");
    expect([selectedRecordIndex.value, scroller().scrollTop]).toEqual([99, 100 * ROW_HEIGHT - VIEWPORT]);
    scrollTo(100 * ROW_HEIGHT - VIEWPORT);
    press("ArrowUp");
    expect(scroller().scrollTop).toBe(100 * ROW_HEIGHT - VIEWPORT);
    press("Home");
    expect(scroller().scrollTop).toBe(0);
  });

  it("a query result is a table: focusable to scroll, without selection", () => {
    showQuery(clientes);
    expect([scroller().getAttribute("role"), scroller().tabIndex]).toEqual(["table", 0]);
    press("ArrowDown");
    expect(selectedRecordIndex.value).toBeNull();
    expect(selectedFlags()).toEqual([null, null, null]);
  });

  it("table headers sort from the keyboard and say how they are sorted; query headers do not", () => {
    const onSort = vi.fn();
    const { rerender } = showTable(clientes, { sort: { column: "nombre", direction: "desc" }, onSort });
    expect(headers().map((cell) => [cell.tabIndex, cell.getAttribute("aria-sort")])).toEqual([
      [0, null],
      [0, "descending"],
      [0, null],
    ]);
    press("Enter", header("id"));
    press(" ", header("datos"));
    press("ArrowDown", header("nombre"));
    expect(onSort.mock.calls).toEqual([["id"], ["datos"]]);

    onSort.mockClear();
    rerender(queryGrid(clientes));
    expect(headers().map((cell) => cell.hasAttribute("tabindex"))).toEqual([false, false, false]);
    press("Enter", header("id"));
    expect(onSort).not.toHaveBeenCalled();
  });
});

describe("column resizing", () => {
  const handle = (name: string) => header(name).querySelector<HTMLElement>(".column-resize-handle")!;
  const gridWidth = () => document.querySelector<HTMLElement>(".result-grid-sizer")!.style.width;

  function drag(name: string, from: number, to: number) {
    fireEvent.pointerDown(handle(name), { clientX: from, pointerId: 1 });
    fireEvent.pointerMove(handle(name), { clientX: to, pointerId: 1 });
    fireEvent.pointerUp(handle(name), { clientX: to, pointerId: 1 });
  }

  it("every column starts at 180 px and the grid is as wide as the sum", () => {
    showTable(clientes);
    expect(gridWidth()).toBe("540px");
  });

  it.each([
    ["to the right within range", 120, 300],
    ["1000 px to the right", 1000, 800],
    ["far to the left", -1000, 48],
  ])("dragging %s stores the clamped width under the label's key", (_name, delta, width) => {
    showTable(clientes);
    drag("nombre", 500, 500 + delta);
    expect(columnWidths.value).toEqual({ "tienda.clientes:nombre": width });
    expect(gridWidth()).toBe(`${360 + width}px`);
    expect(columnResizeDrag.value).toBeNull();
  });

  it("a press or click on the handle never sorts; a cancelled pointer ends the drag", () => {
    const onSort = vi.fn();
    showTable(clientes, { onSort });
    fireEvent.pointerDown(handle("id"), { clientX: 10, pointerId: 1 });
    expect(handle("id").classList.contains("dragging")).toBe(true);
    fireEvent.pointerCancel(handle("id"), { pointerId: 1 });
    expect(columnResizeDrag.value).toBeNull();
    fireEvent.click(handle("id"));
    expect(onSort).not.toHaveBeenCalled();
    expect(columnWidths.value).toEqual({});
  });

  it("a query result shares the widths of the table last shown, by column name", () => {
    showTable(clientes);
    drag("id", 0, -100);
    cleanup();
    showQuery({ columns: ["id", "total"], columnTypes: {}, rows: [[1, 2]], durationMs: 1 });
    expect(gridWidth()).toBe(`${80 + 180}px`);
  });
});

describe("page filter and selection", () => {
  it("narrows table pages but never query results", () => {
    showTable(clientes);
    act(() => setPageFilter("  LUIS "));
    expect(rowTexts().map((row) => row[1])).toEqual(["Luis"]);
    act(() => setPageFilter("null"));
    expect(bodyRows()).toHaveLength(0);
    cleanup();
    showQuery(clientes);
    expect(bodyRows()).toHaveLength(3);
  });

  it("a row click selects the row's index in the result, also under a filter", () => {
    showTable(clientes);
    act(() => setPageFilter("eva"));
    fireEvent.click(bodyRows()[0].children[1]);
    expect(selectedRecordIndex.value).toBe(2);
    act(() => setPageFilter(""));
    expect(bodyRows().map((row) => row.classList.contains("selected-record"))).toEqual([false, false, true]);
  });

  it("query rows cannot be selected", () => {
    showQuery(clientes);
    fireEvent.click(bodyRows()[1].children[0]);
    expect(selectedRecordIndex.value).toBeNull();
  });
});

describe("edit cells", () => {
  function EditInput({ rowIndex, columnIndex, value }: EditInputProps) {
    return <input data-cell={`${rowIndex}:${columnIndex}`} value={value === null ? "" : String(value)} />;
  }

  it("draws inputs in non-key cells and marks modified cells; a click inside never selects", () => {
    const edit: GridEdit = { editMode: true, modifiedCells: { "0:2": "nuevo" }, Input: EditInput };
    showTable(clientes, { edit });
    const [first] = bodyRows();
    expect(first.children[0].textContent).toBe("1");
    expect(first.children[0].classList.contains("cell-editable")).toBe(false);
    expect(first.children[1].classList.contains("cell-editable")).toBe(true);
    expect(first.children[2].className).toBe("grid-cell cell-modified cell-editable");
    expect(document.querySelectorAll("input")).toHaveLength(6);
    fireEvent.click(first.querySelector("input")!);
    expect(selectedRecordIndex.value).toBeNull();
  });
});

describe("virtual window", () => {
  const drawnIndexes = () => bodyRows().map((row) => Number(row.dataset.row));

  it("draws only the rows in view plus a margin, as the scroll position moves", () => {
    showQuery(numbered(100_000));
    const atTop = drawnIndexes();
    expect(atTop[0]).toBe(0);
    expect(atTop.length).toBeLessThan(40);

    scrollTo(5_000 * ROW_HEIGHT);
    const middle = drawnIndexes();
    expect(middle.length).toBeLessThan(40);
    expect(middle).toContain(5_000);
    expect(middle).toContain(5_009);
    expect(middle[0]).toBeGreaterThan(4_980);
    expect(rowTexts()[middle.indexOf(5_000)]).toEqual(["5000", "fila 5000"]);

    scrollTo(Number.MAX_SAFE_INTEGER);
    expect(drawnIndexes().at(-1)).toBe(99_999);
  });

  it("keeps the selection by row index while scrolling away and back", () => {
    showTable(numbered(10_000));
    act(() => selectRecord(3));
    scrollTo(2_000 * ROW_HEIGHT);
    expect(document.querySelector(".selected-record")).toBeNull();
    scrollTo(0);
    expect(document.querySelector<HTMLElement>(".selected-record")!.dataset.row).toBe("3");
  });

  it("scrolls a filtered page over the rows that pass", () => {
    showTable(numbered(10_000));
    act(() => setPageFilter("fila 9"));
    // fila 9, fila 90..99, fila 900..999, fila 9000..9999
    expect(document.querySelector(".result-grid")!.getAttribute("aria-rowcount")).toBe(String(1 + 1 + 10 + 100 + 1000));
    scrollTo(Number.MAX_SAFE_INTEGER);
    expect(drawnIndexes().at(-1)).toBe(9_999);
  });

  it("draws only the columns in view plus a margin, each under its own header, as the grid scrolls sideways", () => {
    const columns = Array.from({ length: 500 }, (_, index) => `c${index}`);
    const wide: ResultSet = { columns, columnTypes: {}, rows: [columns.map((column) => `${column}!`)], durationMs: 1 };
    vi.stubGlobal("innerWidth", 900); // five columns of 180 px
    showQuery(wide);
    expect(headers()).toHaveLength(500);
    expect(rowTexts()[0]).toEqual(["c0!", "c1!", "c2!", "c3!", "c4!", "c5!", "c6!"]);

    act(() => {
      scroller().scrollLeft = 300 * 180 + 90;
      fireEvent.scroll(scroller());
    });
    const cells = [...bodyRows()[0].children] as HTMLElement[];
    expect(cells.map((cell) => cell.textContent)).toEqual([
      "c298!",
      "c299!",
      "c300!",
      "c301!",
      "c302!",
      "c303!",
      "c304!",
      "c305!",
      "c306!",
      "c307!",
    ]);
    // The first drawn cell takes its column's place in the row's grid.
    expect(cells[0].style.gridColumnStart).toBe("299");
  });

  it("a new result starts at its first row", () => {
    const { rerender } = showQuery(numbered(1_000));
    scrollTo(500 * ROW_HEIGHT);
    act(() => rerender(queryGrid(numbered(2_000))));
    expect(scroller().scrollTop).toBe(0);
    expect(drawnIndexes()[0]).toBe(0);
  });
});
