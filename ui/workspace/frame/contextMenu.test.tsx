import { act, cleanup, fireEvent, render, screen } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { closeConnectionMenu, connectionMenu, connections } from "../../connections/state";
import { tableMenu } from "../../tree/state";
import { resetWorkspace } from "../state";
import { writable } from "../testState";
import { AppShell } from "./AppShell";
import { ContextMenu, MenuItem } from "./ContextMenu";
import { CONNECTION_MENU_SIZE, menuPosition, TABLE_MENU_SIZE } from "./menuPosition";
import { spyActions } from "./testActions";

const window1440 = { width: 1440, height: 900 };

describe("menu placement", () => {
  it.each([
    ["inside the window", 300, 200, CONNECTION_MENU_SIZE, { x: 300, y: 200 }],
    ["5 px from the right edge: right edge 8 px inside", 1435, 200, CONNECTION_MENU_SIZE, { x: 1212, y: 200 }],
    ["at the very top", 300, 0, CONNECTION_MENU_SIZE, { x: 300, y: 8 }],
    ["near the bottom", 300, 880, CONNECTION_MENU_SIZE, { x: 300, y: 607 }],
    ["table menu near the bottom", 300, 880, TABLE_MENU_SIZE, { x: 300, y: 382 }],
  ])("%s", (_case, x, y, size, expected) => {
    expect(menuPosition(x, y, size, window1440)).toEqual(expected);
  });

  it("never leaves the top-left margin, even in a window smaller than the menu", () => {
    expect(menuPosition(100, 100, TABLE_MENU_SIZE, { width: 200, height: 300 })).toEqual({ x: 8, y: 8 });
  });
});

describe("menu closing", () => {
  const chosen = vi.fn();

  function Menus() {
    const menu = connectionMenu.value;
    return menu ? (
      <ContextMenu x={menu.x} y={menu.y} size={CONNECTION_MENU_SIZE} onClose={closeConnectionMenu}>
        <span>inside</span>
        <MenuItem label="Conectar" onSelect={chosen} />
      </ContextMenu>
    ) : null;
  }

  beforeEach(() => {
    resetWorkspace();
    chosen.mockReset();
    const profile = connections.value[0]!;
    writable(connectionMenu).value = { x: 40, y: 50, profile };
    writable(tableMenu).value = { x: 60, y: 70, profile, database: "main", table: "clientes" };
    // A control that keeps its click to itself, as a tab's close button does.
    const Tabs = () => (
      <button type="button" onClick={(event) => event.stopPropagation()}>
        Cerrar pestaña
      </button>
    );
    render(<AppShell slots={{ menus: Menus, tabs: Tabs }} actions={spyActions()} />);
  });
  afterEach(cleanup);

  it("draws the menu at its position and width", () => {
    const menu = screen.getByRole("menu");
    expect(menu.style.left).toBe("40px");
    expect(menu.style.top).toBe("50px");
    expect(menu.style.width).toBe("220px");
  });

  it.each([
    ["the footer", () => document.querySelector(".footer")!],
    ["a control that keeps its click to itself", () => screen.getByRole("button", { name: "Cerrar pestaña" })],
  ])("a click anywhere else closes both menus: %s", (_case, target) => {
    fireEvent.click(target());
    expect(connectionMenu.value).toBeNull();
    expect(tableMenu.value).toBeNull();
  });

  it("the window losing focus closes both menus", () => {
    fireEvent.blur(window);
    expect(connectionMenu.value).toBeNull();
    expect(tableMenu.value).toBeNull();
  });

  it("a click inside a menu leaves both open", () => {
    fireEvent.click(screen.getByText("inside"));
    expect(connectionMenu.value).not.toBeNull();
    expect(tableMenu.value).not.toBeNull();
  });

  it("an item runs its action, then closes its own menu only", () => {
    fireEvent.click(screen.getByRole("menuitem", { name: "Conectar" }));
    expect(chosen).toHaveBeenCalledOnce();
    expect(connectionMenu.value).toBeNull();
    expect(tableMenu.value).not.toBeNull();
  });
});

describe("from the keyboard", () => {
  const events: string[] = [];

  function KeyboardMenu() {
    const menu = connectionMenu.value;
    return (
      <>
        <button type="button">Fila</button>
        {menu && (
          <ContextMenu x={menu.x} y={menu.y} size={CONNECTION_MENU_SIZE} label="Tienda" onClose={closeConnectionMenu}>
            <MenuItem
              label="Conectar"
              onSelect={() => events.push(`Conectar con el foco en ${document.activeElement?.textContent}`)}
            />
            <MenuItem label="Duplicar" disabled onSelect={() => events.push("Duplicar")} />
            <MenuItem label="Eliminar" onSelect={() => events.push("Eliminar")} />
          </ContextMenu>
        )}
      </>
    );
  }

  const press = (key: string) => fireEvent.keyDown(document.activeElement!, { key });
  const focused = () => document.activeElement?.textContent;
  const row = () => screen.getByRole("button", { name: "Fila" });
  const open = (x = 40) => {
    row().focus();
    act(() => {
      writable(connectionMenu).value = { x, y: 50, profile: connections.value[0]! };
    });
  };

  beforeEach(() => {
    resetWorkspace();
    events.length = 0;
    render(<KeyboardMenu />);
  });
  afterEach(cleanup);

  it("takes the focus on its first item; the arrow keys go round the enabled items, Home and End to the ends", () => {
    open();
    expect(screen.getByRole("menu", { name: "Tienda" })).toBeTruthy();
    expect(focused()).toBe("Conectar");
    press("ArrowDown");
    expect(focused()).toBe("Eliminar");
    press("ArrowDown");
    expect(focused()).toBe("Conectar");
    press("ArrowUp");
    expect(focused()).toBe("Eliminar");
    press("Home");
    expect(focused()).toBe("Conectar");
    press("End");
    expect(focused()).toBe("Eliminar");
  });

  it.each(["Escape", "Tab"])("%s closes the menu and gives the focus back to what opened it", (key) => {
    open();
    press(key);
    expect(connectionMenu.value).toBeNull();
    expect(document.activeElement).toBe(row());
  });

  it("an item gives the focus back before its action, so that a dialog it opens returns it there", () => {
    open();
    fireEvent.click(screen.getByRole("menuitem", { name: "Conectar" }));
    expect(events).toEqual(["Conectar con el foco en Fila"]);
    expect(connectionMenu.value).toBeNull();
  });

  it("opened again elsewhere, it takes the focus again and still gives it back to what opened it", () => {
    open();
    press("End");
    act(() => {
      writable(connectionMenu).value = { ...connectionMenu.value!, x: 300 };
    });
    expect(focused()).toBe("Conectar");
    press("Escape");
    expect(document.activeElement).toBe(row());
  });
});
