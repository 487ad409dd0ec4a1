import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { actions, slots } from "../app";
import { fakeFetch, jsonReply, settle as settleReplies, type RecordedRequest } from "../service/fakeFetch";
import { pointAt } from "../workspace/frame/pointAt";
import { writable } from "../workspace/testState";
import { AppShell } from "../workspace/frame/AppShell";
import type { ConnectionProfile } from "../workspace/records";
import { tableActionTarget } from "../admin/state";
import { connectionMenu, connections, databasesByConnection, expandedConnectionIds } from "../connections/state";
import { activeQueryTab, queryTabs } from "../queries/state";
import { tablesByDatabase } from "../schema/state";
import { activeTableLabel } from "../tables/state";
import { expandedDatabaseKeys, tableMenu } from "./state";
import {
  activeDocumentKey,
  errorToast,
  resetWorkspace,
  selectedConnectionId,
  selectedDatabaseKey,
  successToast,
  viewMode,
} from "../workspace/state";

const tienda: ConnectionProfile = {
  id: "pg",
  name: "Tienda",
  kind: "postgres",
  host: "h",
  port: 5432,
  status: "connected",
};
const copia: ConnectionProfile = {
  id: "pg2",
  name: "Réplica",
  kind: "postgres",
  host: "h",
  port: 5433,
  status: "connected",
};

let requests: RecordedRequest[];
let answer: (request: RecordedRequest) => Response | Promise<Response>;

const settle = () => act(settleReplies);
const tree = () => within(document.querySelector<HTMLElement>(".tree")!);
const databaseNode = (name: string, index = 0) =>
  within(tree().getAllByText(name, { selector: ".database-main span" })[index].closest<HTMLElement>(".database-node")!);
const tableNames = () => Array.from(document.querySelectorAll(".table-node")).map((node) => node.textContent);
const paths = () => requests.map((r) => `${r.method} ${decodeURIComponent(new URL(r.url).pathname)}`);

beforeEach(() => {
  localStorage.clear();
  resetWorkspace();
  writable(connections).value = [tienda, copia];
  writable(databasesByConnection).value = { pg: ["ventas", "almacén"], pg2: ["ventas"] };
  writable(expandedConnectionIds).value = ["pg", "pg2"];
  answer = () => jsonReply(200, { tables: [{ name: "clientes" }, { name: "pedidos" }] });
  requests = fakeFetch((request) => answer(request)).requests;
  Object.assign(window, { innerWidth: 1440, innerHeight: 800 });
  render(<AppShell slots={slots} actions={actions} />);
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe("database nodes", () => {
  it("the chevron opens the node into Tables, Queries and Backups; the name selects; SQL opens a query tab", async () => {
    const ventas = databaseNode("ventas");
    fireEvent.click(ventas.getByTitle("Desplegar base"));
    await settle();
    expect(ventas.getByTitle("Contraer base")).toBeTruthy();
    expect(ventas.getByText("Tables")).toBeTruthy();
    expect(ventas.getByText("Queries")).toBeTruthy();
    expect(ventas.getByText("Backups")).toBeTruthy();
    expect(selectedConnectionId.value).toBe("pg");

    fireEvent.click(ventas.getByTitle("Doble clic para activar la base"));
    expect(selectedDatabaseKey.value).toBe("pg:ventas");
    fireEvent.click(ventas.getByTitle("Nueva query"));
    expect(activeQueryTab.value).toMatchObject({ connectionId: "pg", database: "ventas", title: "consulta 2.sql" });
    expect(requests).toEqual([]);
  });

  it("a profile or database name cut by the sidebar shows whole as its tooltip when pointed at", () => {
    const profileName = tree().getByText("Tienda", { selector: ".tree-row-name" });
    const databaseName = tree().getAllByText("almacén", { selector: ".database-main span" })[0];
    expect([pointAt(profileName, 180, 120), pointAt(databaseName, 150, 120)]).toEqual(["Tienda", "almacén"]);
    expect([pointAt(profileName, 60, 120), pointAt(databaseName, 60, 120)]).toEqual(["", ""]);
  });

  it("a double-click on the name opens the node and gives the database to the shown query tab of the same profile", async () => {
    writable(queryTabs).value = [{ ...queryTabs.value[0], connectionId: "pg" }];
    fireEvent.dblClick(databaseNode("almacén").getByTitle("Doble clic para activar la base"));
    expect(expandedDatabaseKeys.value).toEqual(["pg:almacén"]);
    expect(queryTabs.value[0].database).toBe("almacén");
    // Another profile's database leaves the tab alone and never collapses a node.
    fireEvent.dblClick(databaseNode("ventas", 1).getByTitle("Doble clic para activar la base"));
    fireEvent.dblClick(databaseNode("almacén").getByTitle("Doble clic para activar la base"));
    expect(queryTabs.value[0].database).toBe("almacén");
    expect(expandedDatabaseKeys.value).toEqual(["pg:almacén", "pg2:ventas"]);
    expect(viewMode.value).toBe("query");
  });
});

describe("the Tables section", () => {
  beforeEach(async () => {
    writable(expandedDatabaseKeys).value = ["pg:ventas"];
    await settle();
  });

  it("loads the names on first opening, showing the loading row meanwhile, and not again", async () => {
    let release!: () => void;
    answer = async () => {
      await new Promise<void>((resolve) => (release = resolve));
      return jsonReply(200, { tables: [{ name: "clientes" }, { name: "pedidos" }] });
    };
    fireEvent.click(tree().getByTitle("Expandir Tables"));
    await settle();
    expect(tree().getByText("Cargando tablas…").className).toBe("tree-message loading");
    release();
    await settle();
    expect(tree().queryByText("Cargando tablas…")).toBeNull();
    expect(tableNames()).toEqual(["clientes", "pedidos"]);
    fireEvent.click(tree().getByTitle("Contraer Tables"));
    fireEvent.click(tree().getByTitle("Expandir Tables"));
    await settle();
    expect(paths()).toEqual(["GET /api/connections/pg/databases/ventas/tables"]);
  });

  it("a failed load says so and asks again on the next opening", async () => {
    answer = () => jsonReply(500, {});
    fireEvent.click(tree().getByTitle("Expandir Tables"));
    await settle();
    expect(errorToast.value).toBe("No se pudieron cargar las tablas.");
    expect([tableNames(), tablesByDatabase.value]).toEqual([[], {}]);
    fireEvent.click(tree().getByTitle("Contraer Tables"));
    fireEvent.click(tree().getByTitle("Expandir Tables"));
    await settle();
    expect(requests).toHaveLength(2);
  });

  it("a table node opens its table, and lights up under every profile with the same names", async () => {
    writable(tablesByDatabase).value = { "pg:ventas": ["clientes"], "pg2:ventas": ["clientes"] };
    writable(expandedDatabaseKeys).value = ["pg:ventas", "pg2:ventas"];
    fireEvent.click(tree().getAllByTitle("Expandir Tables")[0]);
    fireEvent.click(tree().getAllByTitle("Expandir Tables")[0]);
    await settle();
    answer = () => jsonReply(404, {});
    fireEvent.click(tree().getAllByTitle("clientes · clic derecho para acciones")[0]);
    await settle();
    expect(activeDocumentKey.value).toBe("pg:ventas:clientes");
    expect(activeTableLabel.value).toBe("ventas.clientes");
    expect(Array.from(document.querySelectorAll(".table-node")).map((n) => n.className)).toEqual([
      "table-node active",
      "table-node active",
    ]);
  });
});

describe("the table menu", () => {
  beforeEach(async () => {
    writable(tablesByDatabase).value = { "pg:ventas": ["public.clientes"] };
    writable(expandedDatabaseKeys).value = ["pg:ventas"];
    await settle();
    fireEvent.click(tree().getByTitle("Expandir Tables"));
    await settle();
  });

  const openMenu = async (clientY = 700) => {
    const notPrevented = fireEvent.contextMenu(tree().getByTitle("public.clientes · clic derecho para acciones"), {
      clientX: 100,
      clientY,
    });
    await settle();
    return notPrevented;
  };
  const choose = async (label: string) => {
    fireEvent.click(screen.getByRole("menuitem", { name: label }));
    await settle();
  };

  it("opens clamped to the window, closes the connection menu, and lists every entry", async () => {
    writable(connectionMenu).value = { x: 1, y: 1, profile: tienda };
    expect(await openMenu()).toBe(false);
    expect(connectionMenu.value).toBeNull();
    expect(tableMenu.value).toMatchObject({ x: 100, y: 282, database: "ventas", table: "public.clientes" });
    const menu = screen.getByRole("menu");
    expect(menu.className).toBe("context-menu table-context-menu");
    expect(within(menu).getByText("public.clientes").className).toBe("menu-title");
    expect(
      within(menu)
        .getAllByRole("menuitem")
        .map((item) => item.textContent),
    ).toEqual([
      "Abrir tabla",
      "Editar datos",
      "Nueva Query",
      "Ver estructura",
      "Copiar nombre",
      "Exportar CSV (máx. 1000)",
      "Exportar CSV completo",
      "Actualizar tablas",
      "Empty Table",
      "Truncate Table",
      "Delete Table",
    ]);
  });

  it("Nueva Query and Ver estructura open query tabs with the engine's statements", async () => {
    await openMenu();
    await choose("Nueva Query");
    expect(activeQueryTab.value).toMatchObject({
      connectionId: "pg",
      database: "ventas",
      sql: 'SELECT *\nFROM "public"."clientes"\nLIMIT 100;',
    });
    await openMenu();
    await choose("Ver estructura");
    expect(activeQueryTab.value!.sql).toContain("WHERE table_schema = 'public' AND table_name = 'clientes'");
    expect(tableMenu.value).toBeNull();
  });

  it("Copiar nombre writes database.table to the clipboard and says so", async () => {
    const writeText = vi.fn(() => Promise.resolve());
    vi.stubGlobal("navigator", { ...navigator, clipboard: { writeText } });
    await openMenu();
    await choose("Copiar nombre");
    expect(writeText).toHaveBeenCalledWith("ventas.public.clientes");
    expect(successToast.value).toBe("Nombre de tabla copiado");
  });

  it("Exportar CSV completo points the window at the table's CSV address", async () => {
    const location = { href: "" };
    vi.spyOn(window, "location", "get").mockReturnValue(location as unknown as Location);
    answer = () => jsonReply(200, { connectionIds: ["pg"] });
    await openMenu();
    await choose("Exportar CSV completo");
    expect(location.href).toBe("http://127.0.0.1:8791/api/connections/pg/databases/ventas/tables/public.clientes/csv");
    expect(tableMenu.value).toBeNull();
  });

  it("Actualizar tablas replaces the list and says so; a failure keeps the old one", async () => {
    answer = () => jsonReply(200, { tables: [{ name: "public.clientes" }, { name: "pedidos" }] });
    await openMenu();
    await choose("Actualizar tablas");
    expect(tableNames()).toEqual(["public.clientes", "pedidos"]);
    expect(successToast.value).toBe("Lista de tablas actualizada");
    answer = () => jsonReply(500, { error: "sin permiso" });
    await openMenu();
    await choose("Actualizar tablas");
    expect(errorToast.value).toBe("sin permiso");
    expect(tableNames()).toEqual(["public.clientes", "pedidos"]);
  });

  it("takes the node's tooltip away while it is open, so that it does not cover the menu", async () => {
    const node = tree().getByTitle("public.clientes · clic derecho para acciones");
    await openMenu();
    expect(node.title).toBe("");
    await choose("Copiar nombre");
    expect(node.title).toBe("public.clientes · clic derecho para acciones");
  });

  it("takes the focus, goes round with the arrow keys, and gives the focus back to the table node", async () => {
    const node = tree().getByTitle("public.clientes · clic derecho para acciones");
    node.focus();
    await openMenu();
    const menu = screen.getByRole("menu", { name: "public.clientes" });
    expect(document.activeElement?.textContent).toBe("Abrir tabla");
    fireEvent.keyDown(document.activeElement!, { key: "ArrowUp" });
    expect(document.activeElement?.textContent).toBe("Delete Table");
    fireEvent.keyDown(document.activeElement!, { key: "ArrowDown" });
    fireEvent.keyDown(document.activeElement!, { key: "ArrowDown" });
    expect(document.activeElement?.textContent).toBe("Editar datos");
    fireEvent.keyDown(menu, { key: "Escape" });
    await settle();
    expect([tableMenu.value, document.activeElement]).toEqual([null, node]);

    // An entry's dialog gives the focus back to the node too, the menu being gone by then.
    await openMenu();
    fireEvent.keyDown(document.activeElement!, { key: "End" });
    fireEvent.click(document.activeElement!);
    await settle();
    const dialog = within(screen.getByRole("dialog", { name: "Eliminar tabla" }));
    expect(dialog.getByRole("textbox")).toBe(document.activeElement);
    fireEvent.click(dialog.getByRole("button", { name: "Cancelar" }));
    await settle();
    expect(document.activeElement).toBe(node);
  });

  it.each([
    ["Empty Table", "empty"],
    ["Truncate Table", "truncate"],
    ["Delete Table", "drop"],
  ])("%s asks for the %s confirmation of that table", async (label, action) => {
    await openMenu();
    await choose(label);
    expect(tableActionTarget.value).toEqual({ profile: tienda, database: "ventas", table: "public.clientes", action });
  });
});

describe("keyboard and screen readers", () => {
  const button = (name: string | RegExp, index = 0) => tree().getAllByRole("button", { name })[index];

  it("toggles say whether they are open, and the selected profile, database and table are the current ones", async () => {
    writable(tablesByDatabase).value = { "pg:ventas": ["clientes"] };
    writable(activeTableLabel).value = "ventas.clientes";
    const tiendaRow = button("Tienda");
    expect([tiendaRow.getAttribute("aria-expanded"), tiendaRow.hasAttribute("aria-current")]).toEqual(["true", false]);
    fireEvent.click(tiendaRow);
    await settle();
    expect([button("Tienda").getAttribute("aria-expanded"), selectedConnectionId.value]).toEqual(["false", "pg"]);
    expect(button("Tienda").getAttribute("aria-current")).toBe("true");
    expect(button("Réplica").hasAttribute("aria-current")).toBe(false);
    fireEvent.click(button("Tienda"));
    await settle();

    const ventas = databaseNode("ventas");
    fireEvent.click(ventas.getByTitle("Desplegar base"));
    await settle();
    expect(ventas.getByTitle("Contraer base").getAttribute("aria-expanded")).toBe("true");
    const toggles = () =>
      [".section-toggle", ".section-queries", ".section-backups"].map((selector) =>
        document.querySelector(selector)!.getAttribute("aria-expanded"),
      );
    expect(toggles()).toEqual(["false", "false", "false"]);
    fireEvent.click(ventas.getByTitle("Expandir Tables"));
    fireEvent.click(ventas.getByText("Queries"));
    await settle();
    expect(toggles()).toEqual(["true", "true", "false"]);
    expect(ventas.getByRole("button", { name: "clientes" }).getAttribute("aria-current")).toBe("true");
    const name = ventas.getByTitle("Doble clic para activar la base");
    expect(name.hasAttribute("aria-current")).toBe(false);
    fireEvent.click(name);
    await settle();
    expect(name.getAttribute("aria-current")).toBe("true");
  });

  it("the arrow keys move the focus through the tree's controls, Home and End to its ends", () => {
    const press = (key: string) => fireEvent.keyDown(document.activeElement!, { key });
    const focused = () =>
      document.activeElement?.getAttribute("aria-label") ?? document.activeElement?.getAttribute("title");
    button("Tienda").focus();
    press("ArrowDown");
    expect(focused()).toBe("Conectar Tienda");
    press("ArrowDown");
    expect([focused(), document.activeElement?.closest(".database-node")?.textContent]).toEqual([
      "Desplegar base",
      "ventasSQL",
    ]);
    press("ArrowUp");
    press("ArrowUp");
    press("ArrowUp");
    expect(document.activeElement).toBe(button("Tienda"));
    press("End");
    expect([focused(), document.activeElement?.closest(".connection-node")?.textContent]).toEqual([
      "Nueva query",
      "RéplicaventasSQL",
    ]);
    press("ArrowDown");
    expect(focused()).toBe("Nueva query");
    press("Home");
    expect(document.activeElement).toBe(button("Tienda"));
  });
});

describe("the sidebar search", () => {
  const search = () => screen.getByPlaceholderText("Buscar") as HTMLInputElement;
  const type = async (text: string) => {
    fireEvent.input(search(), { target: { value: text } });
    await settle();
  };
  const shownTree = () =>
    Array.from(document.querySelectorAll(".tree-row-name, .database-main span, .table-node span")).map((node) =>
      node.innerHTML.replace(/<mark class="search-match">(.*?)<\/mark>/g, "[$1]"),
    );

  beforeEach(async () => {
    writable(tablesByDatabase).value = { "pg:ventas": ["clientes", "pedidos"], "pg2:ventas": ["Clínicas"] };
    await settle();
  });

  it("narrows the tree to the matches with their parents open and the text marked; Escape restores it", async () => {
    const before = document.querySelector(".tree")!.innerHTML;
    await type("cli");
    expect(shownTree()).toEqual(["Tienda", "ventas", "[cli]entes", "Réplica", "ventas", "[Clí]nicas"]);
    await type("ALMACEN");
    expect(shownTree()).toEqual(["Tienda", "[almacén]"]);
    await type("replica");
    expect(shownTree()).toEqual(["[Réplica]", "ventas"]);
    fireEvent.keyDown(search(), { key: "Escape" });
    await settle();
    expect(search().value).toBe("");
    expect(document.querySelector(".tree")!.innerHTML).toBe(before);
    expect(expandedDatabaseKeys.value).toEqual([]);
    expect(requests).toEqual([]);
  });
});
