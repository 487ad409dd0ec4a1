// The theme's colours and sizes as Chromium computes them, state by state: the frame at start,
// the tree and the grid's marks on an open SQLite table, the menus, the toasts and the dialogs.
// Each state is reached from the one before it, in the order of the table.

import type { Page } from "playwright-core";
import { it } from "vitest";
import { connectSqlite, eventually, openApp, screenshot, useApp } from "./harness";

const app = useApp();

const PROFILE = { id: "e2e-looks", name: "Looks SQLite", path: "~/looks.db" };
const TABLE = "clientes";

/** One computed value: the first element that `element` selects (or its `::before`). */
type Look = [element: string, property: string, expected: string, pseudo?: "::before"];

interface State {
  state: string;
  setUp: (page: Page) => Promise<void>;
  looks: Look[];
}

const dialog = (page: Page) => page.getByRole("dialog");
const tableNode = (page: Page) => page.getByTitle(`${TABLE} · clic derecho para acciones`);
const gridRow = (page: Page, index: number) => page.locator(".grid-row").nth(index);
/** Rests the pointer on the brand, where it hovers nothing that changes colour. */
const restPointer = (page: Page) => page.locator(".brand-mark").hover();

const STATES: State[] = [
  {
    state: "the first start, no profile selected",
    setUp: async (page) => {
      await openApp(app);
      await page.locator(".results .empty").waitFor();
    },
    looks: [
      ["body", "color", "#d8dee9"],
      ["body", "backgroundColor", "#11141a"],
      [".toolbar", "backgroundColor", "#191d24"],
      [".toolbar", "borderBottom", "1px solid #303641"],
      [".brand-mark", "borderLeft", "1px solid #3c4350"],
      [".toolbar button.primary", "backgroundColor", "#2d6cdf"],
      [".toolbar button.primary", "borderColor", "#3b7be8"],
      [".toolbar button.query-button", "color", "#dce9ff"],
      [".toolbar button.query-button", "backgroundColor", "#223653"],
      [".toolbar button:disabled", "opacity", "0.55"],
      [".sidebar", "backgroundColor", "#171a20"],
      [".panel-title", "color", "#8e99a9"],
      [".search", "backgroundColor", "#101319"],
      [".sidebar-resizer", "backgroundColor", "#303641", "::before"],
      [".sidebar-resizer", "width", "1px", "::before"],
      [".tabs", "backgroundColor", "#13171d"],
      [".tab.active", "color", "#f0f4fa"],
      [".tab.active", "backgroundColor", "#101319"],
      [".tab.active", "borderTop", "2px solid #4b84eb"],
      [".tab.active", "height", "36px"],
      [".tab.active .tab-detail", "color", "#778295"],
      [".result-tabs button.active", "borderBottom", "2px solid #4b84eb"],
      [".results .empty h2", "color", "#aab3c0"],
      [".footer", "backgroundColor", "#191d24"],
      [".footer .status-dot", "backgroundColor", "#616977"],
    ],
  },
  {
    state: "the pointer on the sidebar resizer",
    setUp: (page) => page.locator(".sidebar-resizer").hover(),
    looks: [
      [".sidebar-resizer", "backgroundColor", "#4b84eb", "::before"],
      [".sidebar-resizer", "width", "3px", "::before"],
    ],
  },
  {
    state: "a connected SQLite profile with its table open",
    setUp: async (page) => {
      await connectSqlite(
        app,
        PROFILE,
        `CREATE TABLE ${TABLE} (id INTEGER PRIMARY KEY, nombre TEXT, ciudad TEXT);
        INSERT INTO ${TABLE} VALUES (1, 'Ana', 'Lima'), (2, 'Luis', NULL), (3, 'Eva', 'Quito');`,
      );
      await tableNode(page).click();
      await page.locator(".table-counter", { hasText: "3 registros en esta página · PK: id" }).waitFor();
      await restPointer(page);
    },
    looks: [
      [".connection-row.selected", "backgroundColor", "#26344b"],
      [".connection-row .status-dot", "backgroundColor", "#39c878"],
      [".connection-row .status-dot", "boxShadow", "0 0 6px #39c87888"],
      [".connection-row.connected .tree-row > svg", "color", "#42c77a"],
      [".table-node.active", "color", "#e0e6ef"],
      [".table-node.active", "backgroundColor", "#263b5b"],
      [".footer .status-dot", "backgroundColor", "#39c878"],
      [".table-toolbar", "backgroundColor", "#171a20"],
      [".table-toolbar", "fontSize", "12px"],
      [".add-record-action", "color", "#7adea3"],
      [".edit-table-button", "borderColor", "#385d8d"],
      [".table-row-search", "height", "29px"],
      [".grid-header-cell:not(.primary-key-column)", "color", "#aeb7c5"],
      [".grid-header-cell:not(.primary-key-column)", "backgroundColor", "#20252d"],
      [".grid-header-cell", "fontWeight", "600"],
      [".grid-header-cell.primary-key-column", "color", "#a9caff"],
      [".grid-header-cell.primary-key-column", "backgroundColor", "#1b2a3e"],
      [".column-type", "color", "#678fcf"],
      [".column-type", "fontSize", "10px"],
      [".grid-cell", "fontSize", "13px"],
      [".grid-cell", "padding", "8px 12px"],
      [".grid-cell", "borderRight", "1px solid #292f39"],
      [".grid-cell.null", "fontStyle", "italic"],
      [".grid-cell.null", "color", "#6f7a8c"],
      [".column-resize-handle", "width", "11px"],
      [".column-resize-handle", "backgroundColor", "#39414d", "::before"],
      [".pagination-bar", "color", "#8490a1"],
      [".pagination-bar", "backgroundColor", "#191d24"],
    ],
  },
  {
    state: "a sorted column and a selected row",
    setUp: async (page) => {
      await page.getByRole("columnheader").filter({ hasText: "nombre" }).click();
      await page.locator(".grid-header-cell.sorted-column").waitFor();
      await gridRow(page, 0).locator('[role="cell"]').nth(1).click();
      await page.locator(".grid-row.selected-record").waitFor();
      await restPointer(page);
    },
    looks: [
      [".grid-header-cell.sorted-column", "backgroundColor", "#25334a"],
      [".grid-header-cell.sorted-column", "boxShadow", "inset 0 -2px #4b84eb"],
      [".grid-row.selected-record", "color", "#fff"],
      [".grid-row.selected-record", "backgroundColor", "#294d7b"],
      [".delete-record-action", "color", "#f39aa7"],
      [".delete-record-action", "borderColor", "#8d3f4b"],
    ],
  },
  {
    state: "the pointer on a row that is not selected",
    setUp: (page) => gridRow(page, 2).hover(),
    looks: [[".grid-row:not(.selected-record):hover", "backgroundColor", "#182132"]],
  },
  {
    state: "the pointer on a resize handle",
    setUp: (page) => page.locator(".column-resize-handle").first().hover(),
    looks: [
      [".column-resize-handle:hover", "backgroundColor", "#4b84eb", "::before"],
      [".column-resize-handle:hover", "width", "3px", "::before"],
    ],
  },
  {
    state: "edit mode with a modified cell of a row that is not selected, its input focused",
    setUp: async (page) => {
      await page.locator(".table-toolbar").getByRole("button", { name: "Editar", exact: true }).click();
      await gridRow(page, 2).locator(".cell-input").first().fill("Eva María");
      await restPointer(page);
    },
    looks: [
      [".grid-row:not(.selected-record) .grid-cell.cell-editable:not(.cell-modified)", "backgroundColor", "#16202d"],
      [".grid-cell.cell-editable", "padding", "0"],
      [".grid-row:not(.selected-record) .grid-cell.cell-modified", "backgroundColor", "#332b19"],
      [".grid-row:not(.selected-record) .grid-cell.cell-modified", "boxShadow", "inset 3px 0 #e0a943"],
      [".cell-input:not(:focus)", "backgroundColor", "transparent"],
      [".cell-input:focus", "backgroundColor", "#1a2637"],
      [".cell-input:focus", "borderColor", "#4b84eb"],
      [".cell-input:focus", "boxShadow", "inset 0 0 0 1px #4b84eb"],
      [".save-table-button", "color", "#9ce0b8"],
      [".save-table-button", "backgroundColor", "#193424"],
    ],
  },
  {
    state: "the table menu, the pointer on its first danger item",
    setUp: async (page) => {
      await page.locator(".table-toolbar").getByRole("button", { name: "Cancelar", exact: true }).click();
      await tableNode(page).click({ button: "right" });
      await page.locator(".table-context-menu .menu-item.danger").first().hover();
    },
    looks: [
      [".table-context-menu", "width", "240px"],
      [".table-context-menu", "backgroundColor", "#22262e"],
      [".table-context-menu", "border", "1px solid #444c59"],
      [".table-context-menu", "borderRadius", "9px"],
      [".table-context-menu", "boxShadow", "0 14px 45px #000a"],
      [".menu-title", "color", "#8eb8ff"],
      [".menu-title", "fontSize", "11px"],
      [".menu-item:not(.danger)", "backgroundColor", "transparent"],
      [".menu-item:not(.danger)", "padding", "8px 9px"],
      [".menu-item.danger", "color", "#ff8994"],
      [".menu-item.danger:hover", "backgroundColor", "#512b32"],
      [".menu-separator", "backgroundColor", "#3a414d"],
    ],
  },
  {
    state: "the success toast of the menu's table list refresh",
    setUp: async (page) => {
      await page.locator(".table-context-menu").getByRole("menuitem", { name: "Actualizar tablas" }).click();
      await page.locator(".toast.success").waitFor();
    },
    looks: [
      [".toast.success", "color", "#a8e8c0"],
      [".toast.success", "backgroundColor", "#1c3025"],
      [".toast.success", "border", "1px solid #287a4d"],
      [".toast.success", "borderRadius", "8px"],
      [".toast.success", "boxShadow", "0 8px 30px #0008"],
      [".toast.success", "right", "18px"],
      [".toast.success", "bottom", "40px"],
    ],
  },
  {
    state: "a failing statement in a query tab",
    setUp: async (page) => {
      await page.locator(".toast.success").getByRole("button").click();
      await page.locator(".database-new-query").first().click();
      await page.locator(".cm-content").click();
      await page.keyboard.press("Control+A");
      await page.keyboard.insertText("SELECT * FROM no_existe");
      await page.locator(".query-context-bar .run-inline").click();
      await page.locator(".toast.error").waitFor();
      await page.locator(".result-tabs").getByRole("tab", { name: "Mensajes", exact: true }).click();
      await restPointer(page);
    },
    looks: [
      [".tab:not(.active)", "color", "#8f99a8"],
      [".tab:not(.active)", "backgroundColor", "#171b22"],
      [".run-inline", "backgroundColor", "#213853"],
      [".toast.error", "color", "#ffc0c7"],
      [".toast.error", "backgroundColor", "#262b34"],
      [".toast.error", "border", "1px solid #a83a46"],
      [".query-message.error", "color", "#ffb8c0"],
      [".query-message.error", "backgroundColor", "#302027"],
      [".query-message.error", "borderColor", "#8d3d49"],
    ],
  },
  {
    state: "the confirmation that deletes the connection",
    setUp: async (page) => {
      await page.locator(".toast.error").getByRole("button").click();
      await page.locator(".connection-row").click({ button: "right" });
      await page.getByRole("menuitem", { name: "Eliminar conexión" }).click();
      await dialog(page).waitFor();
    },
    looks: [
      [".modal-backdrop", "backgroundColor", "#05070aaa"],
      [".modal", "backgroundColor", "#1c2028"],
      [".modal", "border", "1px solid #3c4350"],
      [".modal", "borderRadius", "12px"],
      [".modal", "padding", "21px"],
      [".modal", "boxShadow", "0 24px 80px #000b"],
      [".confirm-modal", "width", "440px"],
      [".confirm-badge", "width", "46px"],
      [".confirm-badge", "color", "#ff7c87"],
      [".confirm-badge", "backgroundColor", "#48272d"],
      [".modal-title h2", "fontSize", "20px"],
      [".modal .danger-button", "backgroundColor", "#9c3541"],
      [".modal .danger-button", "borderColor", "#a23c48"],
    ],
  },
  {
    state: "the connection dialog with its first field focused",
    setUp: async (page) => {
      await dialog(page).getByRole("button", { name: "Cancelar" }).click();
      await page.locator(".toolbar").getByRole("button", { name: "Nueva conexión" }).click();
      await eventually(() => page.evaluate(() => document.activeElement?.tagName)).toBe("INPUT");
    },
    looks: [
      [".connection-dialog", "width", "620px"],
      [".modal-title p", "color", "#8490a1"],
      [".modal label", "color", "#aab4c3"],
      [".modal label", "fontSize", "12px"],
      [".modal input:not(:focus)", "color", "#e2e8f0"],
      [".modal input:not(:focus)", "backgroundColor", "#12151b"],
      [".modal input:not(:focus)", "border", "1px solid #39404c"],
      [".modal input:not(:focus)", "padding", "9px 10px"],
      [".modal input:focus", "borderColor", "#4b84eb"],
      [".security-note", "color", "#8996a8"],
      [".security-note", "backgroundColor", "#151a22"],
      [".security-note svg", "color", "#d19a45"],
      [".modal-actions", "marginTop", "19px"],
    ],
  },
];

/** The computed values of `looks`, and the expected ones as the browser computes them, each
 *  keyed by element and property. */
function computed(page: Page, looks: Look[]) {
  return page.evaluate((looks) => {
    const style = (element: Element, pseudo?: string) => getComputedStyle(element, pseudo) as unknown as Record<string, string>;
    const probe = document.body.appendChild(document.createElement("div"));
    const actual: Record<string, string> = {};
    const expected: Record<string, string> = {};
    for (const [selector, property, value, pseudo] of looks) {
      const key = `${selector}${pseudo ?? ""} ${property}`;
      const element = document.querySelector(selector);
      actual[key] = element ? style(element, pseudo)[property] : "(no element)";
      probe.style.cssText = "";
      (probe.style as unknown as Record<string, string>)[property] = value;
      expected[key] = style(probe)[property];
    }
    probe.remove();
    return { actual, expected };
  }, looks);
}

it.each(STATES)("$state", async ({ state, setUp, looks }) => {
  await setUp(app.page);
  // Hover colours and the resizer's line change with a short transition.
  await eventually(async () => {
    const { actual, expected } = await computed(app.page, looks);
    return Object.keys(actual)
      .filter((key) => actual[key] !== expected[key])
      .map((key) => `${key}: ${actual[key]}, not ${expected[key]}`);
  }).toEqual([]);
  await screenshot(app.page, `looks-${STATES.findIndex((entry) => entry.state === state) + 1}`);
});
