// The colours that carry meaning, as Chromium computes them state by state: what is active,
// selected, connected, sorted, modified, NULL, focused or dangerous, and the toasts' success and
// error. The rest of the theme is left to the eye. Each state is reached from the one before it,
// in the order of the table.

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
      ["body", "backgroundColor", "#11141a"],
      [".toolbar button.primary", "backgroundColor", "#2d6cdf"],
      [".toolbar button:disabled", "opacity", "0.55"],
      [".tab.active", "borderTop", "2px solid #4b84eb"],
      [".footer .status-dot", "backgroundColor", "#616977"],
    ],
  },
  {
    state: "the pointer on the sidebar resizer",
    setUp: (page) => page.locator(".sidebar-resizer").hover(),
    looks: [[".sidebar-resizer", "backgroundColor", "#4b84eb", "::before"]],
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
      [".footer .status-dot", "backgroundColor", "#39c878"],
      [".table-node.active", "backgroundColor", "#263b5b"],
      [".grid-header-cell.primary-key-column", "color", "#a9caff"],
      [".grid-cell.null", "fontStyle", "italic"],
      [".grid-cell.null", "color", "#6f7a8c"],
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
      [".grid-header-cell.sorted-column", "boxShadow", "inset 0 -2px #4b84eb"],
      [".grid-row.selected-record", "backgroundColor", "#294d7b"],
      [".delete-record-action", "color", "#f39aa7"],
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
    looks: [[".column-resize-handle:hover", "backgroundColor", "#4b84eb", "::before"]],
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
      [".grid-row:not(.selected-record) .grid-cell.cell-modified", "boxShadow", "inset 3px 0 #e0a943"],
      [".cell-input:focus", "borderColor", "#4b84eb"],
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
      [".menu-item.danger", "color", "#ff8994"],
      [".menu-item.danger:hover", "backgroundColor", "#512b32"],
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
      [".toast.success", "border", "1px solid #287a4d"],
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
      [".toast.error", "color", "#ffc0c7"],
      [".toast.error", "border", "1px solid #a83a46"],
      [".query-message.error", "color", "#ffb8c0"],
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
      [".confirm-badge", "color", "#ff7c87"],
      [".modal .danger-button", "backgroundColor", "#9c3541"],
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
      [".modal input:focus", "borderColor", "#4b84eb"],
      [".security-note svg", "color", "#d19a45"],
    ],
  },
];

/** The computed values of `looks`, and the expected ones as the browser computes them, each
 *  keyed by element and property. */
function computed(page: Page, looks: Look[]) {
  return page.evaluate((looks) => {
    const style = (element: Element, pseudo?: string) =>
      getComputedStyle(element, pseudo) as unknown as Record<string, string>;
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
