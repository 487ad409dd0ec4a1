import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { connections } from "../connections/state";
import { activeQueryTab, openQueryTab, queryTabs } from "../queries/state";
import { expandedSections } from "../tree/state";
import type { ConnectionProfile, SavedQuery } from "../workspace/records";
import { errorToast, resetWorkspace, selectedConnectionId, viewMode } from "../workspace/state";
import { writable } from "../workspace/testState";
import { QueriesSection } from "./QueriesSection";
import { SavedQueryDialogs } from "./SavedQueryDialogs";
import {
  deleteSavedQuery,
  deleteSavedQueryTarget,
  NEEDS_DATABASE,
  openSaveQueryDialog,
  savedQueries,
  saveQuery,
  saveQueryTarget,
} from "./state";

const pg: ConnectionProfile = {
  id: "pg",
  name: "Ventas PG",
  kind: "postgres",
  host: "h",
  port: 5432,
  status: "connected",
};
const saved = (id: string, name: string, database = "tienda", sql = `SELECT '${id}'`): SavedQuery => ({
  id,
  name,
  connectionId: "pg",
  database,
  sql,
});
const names = () => savedQueries.value.map((query) => query.name);

/** Shows a tab of the profile on that database, with that SQL. */
function showTab(database: string | null, sql = "SELECT 42") {
  act(() => openQueryTab(pg, database, sql));
}

beforeEach(() => {
  localStorage.clear();
  resetWorkspace();
  writable(connections).value = [pg];
});
afterEach(cleanup);

describe("saveQuery", () => {
  it("appends a new query, links and retitles the tab, and closes the dialog", () => {
    writable(savedQueries).value = [saved("a", "Otra")];
    showTab("tienda");
    openSaveQueryDialog();
    saveQuery(saveQueryTarget.value!, "Ventas del mes");
    const added = savedQueries.value[1];
    expect(added).toEqual({
      id: expect.any(String),
      name: "Ventas del mes",
      connectionId: "pg",
      database: "tienda",
      sql: "SELECT 42",
    });
    expect(added.id).not.toBe("a");
    expect(activeQueryTab.value).toMatchObject({ title: "Ventas del mes.sql", savedQueryId: added.id });
    expect(saveQueryTarget.value).toBeNull();
  });

  it("replaces the name and SQL of a same-named query of that database, keeping its place, profile and database", () => {
    writable(savedQueries).value = [saved("a", "Ventas", "crm"), saved("b", "ventas"), saved("c", "Zeta")];
    showTab("tienda", "SELECT 7");
    saveQuery({ ...activeQueryTab.value! }, "VENTAS");
    expect(savedQueries.value).toEqual([
      saved("a", "Ventas", "crm"),
      saved("b", "VENTAS", "tienda", "SELECT 7"),
      saved("c", "Zeta"),
    ]);
    expect(activeQueryTab.value?.savedQueryId).toBe("b");
  });

  it("a linked tab renames its own query; once that query is gone the tab saves a new one", () => {
    writable(savedQueries).value = [saved("a", "Uno"), saved("b", "Dos")];
    act(() => openQueryTab(pg, "tienda", "SELECT 'a'", savedQueries.value[0]));
    saveQuery({ ...activeQueryTab.value!, sql: "SELECT 1" }, "Dos");
    // Two queries may share a name this way.
    expect(savedQueries.value).toEqual([saved("a", "Dos", "tienda", "SELECT 1"), saved("b", "Dos")]);

    deleteSavedQuery(savedQueries.value[0]);
    expect(activeQueryTab.value).toMatchObject({ title: "Dos.sql" });
    expect("savedQueryId" in activeQueryTab.value!).toBe(false);
    saveQuery({ ...activeQueryTab.value! }, "Tres");
    expect(names()).toEqual(["Dos", "Tres"]);
  });

  it("changes nothing for a copy without profile or database", () => {
    const tab = queryTabs.value[0];
    saveQuery(tab, "Nada");
    saveQuery({ ...tab, connectionId: "pg" }, "Nada");
    expect([savedQueries.value, queryTabs.value[0].title]).toEqual([[], "consulta.sql"]);
  });

  it("the dialog opens only on a tab with a profile and a database", () => {
    openSaveQueryDialog();
    showTab(null);
    openSaveQueryDialog();
    expect([saveQueryTarget.value, errorToast.value]).toEqual([null, NEEDS_DATABASE]);
  });
});

describe("the save dialog", () => {
  const dialog = () => within(screen.getByRole("dialog"));
  const field = () => dialog().getByLabelText("Nombre de la consulta") as HTMLInputElement;
  const submit = () => dialog().getByRole("button", { name: /Query$/ }) as HTMLButtonElement;
  const type = (text: string) => fireEvent.input(field(), { target: { value: text } });

  function open(database = "tienda", title?: string) {
    showTab(database, "SELECT 9");
    if (title)
      writable(queryTabs).value = queryTabs.value.map((tab) =>
        tab.key === activeQueryTab.value!.key ? { ...tab, title } : tab,
      );
    render(<SavedQueryDialogs />);
    act(openSaveQueryDialog);
  }

  it("starts empty for a default title, disabled, and switches to update mode on a name of that database in another case", () => {
    writable(savedQueries).value = [saved("x", "Activos", "crm"), saved("a", "Clientes activos")];
    open();
    expect(document.activeElement).toBe(field());
    expect([field().value, field().maxLength, field().placeholder]).toEqual(["", 80, "Ej. Usuarios activos"]);
    expect(submit().disabled).toBe(true);
    expect(dialog().getByRole("heading").textContent).toBe("Guardar Query");
    expect(dialog().getByText("Guarda esta consulta para volver a utilizarla posteriormente.")).toBeTruthy();
    expect(document.querySelector(".save-query-note")?.className).toBe("save-query-note");
    expect(dialog().getByText("Esc para cancelar · Enter para guardar")).toBeTruthy();
    expect(document.querySelector(".query-location")?.textContent).toBe("ConexiónVentas PGBase de datostienda");

    type("Activos");
    expect(submit().textContent).toBe("Guardar Query");
    type("  CLIENTES ACTIVOS.sql ");
    expect(dialog().getByRole("heading").textContent).toBe("Actualizar Query");
    expect(dialog().getByText("Se reemplazará el contenido guardado de “Clientes activos”.")).toBeTruthy();
    const note = document.querySelector(".save-query-note.update")!;
    expect([note.textContent, note.querySelector("strong")?.textContent]).toEqual([
      "Esta acción actualizará Clientes activos con el SQL actual. La versión anterior será reemplazada.",
      "Clientes activos",
    ]);
    expect(dialog().getByText("Esc para cancelar · Enter para actualizar")).toBeTruthy();
    expect([submit().textContent, submit().disabled]).toEqual(["Actualizar Query", false]);

    fireEvent.submit(screen.getByRole("dialog"));
    expect(savedQueries.value[1]).toEqual(saved("a", "CLIENTES ACTIVOS", "tienda", "SELECT 9"));
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("opens with the name of a saved tab; Enter saves, an empty name does nothing, Escape and Cancelar close", () => {
    open("tienda", "Informe.sql");
    expect(field().value).toBe("Informe");
    type(" .SQL ");
    fireEvent.submit(screen.getByRole("dialog"));
    expect([savedQueries.value, saveQueryTarget.value !== null]).toEqual([[], true]);
    fireEvent.keyDown(field(), { key: "Escape" });
    expect(saveQueryTarget.value).toBeNull();

    act(openSaveQueryDialog);
    fireEvent.click(dialog().getByRole("button", { name: "Cancelar" }));
    expect(saveQueryTarget.value).toBeNull();
    act(openSaveQueryDialog);
    type("Informe 2");
    fireEvent.submit(screen.getByRole("dialog"));
    expect(names()).toEqual(["Informe 2"]);
    expect(activeQueryTab.value?.title).toBe("Informe 2.sql");
  });

  it("names the profile “Conexión” once it no longer exists", () => {
    open();
    act(() => {
      writable(connections).value = [];
    });
    expect(document.querySelector(".query-location strong")?.textContent).toBe("Conexión");
  });
});

describe("the Queries section", () => {
  const section = () => within(document.querySelector<HTMLElement>(".queries-section")!);
  const rows = () => Array.from(document.querySelectorAll(".saved-query-row")).map((row) => row.textContent);

  beforeEach(() => {
    render(
      <>
        <QueriesSection profile={pg} database="tienda" />
        <SavedQueryDialogs />
      </>,
    );
  });

  it("opens and closes without a request; lists that database's queries in order, a new save at the end", () => {
    writable(savedQueries).value = [saved("a", "Uno"), saved("b", "Otra base", "crm"), saved("c", "Dos")];
    expect(rows()).toEqual([]);
    fireEvent.click(section().getByText("Queries"));
    expect(expandedSections.value).toEqual(["pg:tienda:queries"]);
    expect(rows()).toEqual(["Uno", "Dos"]);
    showTab("tienda");
    act(() => saveQuery({ ...activeQueryTab.value! }, "Tres"));
    expect(rows()).toEqual(["Uno", "Dos", "Tres"]);
    fireEvent.click(section().getByText("Queries"));
    expect([expandedSections.value, rows()]).toEqual([[], []]);
  });

  it("reads “Sin queries guardadas” for a database without any", () => {
    writable(savedQueries).value = [saved("b", "Otra base", "crm")];
    fireEvent.click(section().getByText("Queries"));
    expect(section().getByText("Sin queries guardadas")).toBeTruthy();
  });

  it("a row opens a new linked tab each time; its delete button asks first and removes the link from every tab", () => {
    writable(savedQueries).value = [saved("a", "Uno", "tienda", "SELECT 'uno'"), saved("c", "Dos")];
    fireEvent.click(section().getByText("Queries"));
    fireEvent.click(section().getByTitle("Abrir Uno"));
    fireEvent.click(section().getByTitle("Abrir Uno"));
    const opened = queryTabs.value.slice(1);
    expect(
      opened.map(({ title, connectionId, database, sql, savedQueryId }) => ({
        title,
        connectionId,
        database,
        sql,
        savedQueryId,
      })),
    ).toEqual([
      { title: "Uno.sql", connectionId: "pg", database: "tienda", sql: "SELECT 'uno'", savedQueryId: "a" },
      { title: "Uno.sql", connectionId: "pg", database: "tienda", sql: "SELECT 'uno'", savedQueryId: "a" },
    ]);
    expect([activeQueryTab.value?.key, viewMode.value, selectedConnectionId.value]).toEqual([
      opened[1].key,
      "query",
      "pg",
    ]);

    fireEvent.click(section().getByLabelText("Eliminar Uno"));
    const dialog = within(screen.getByRole("dialog"));
    expect(dialog.getByText("La consulta “Uno” se quitará de las consultas guardadas.")).toBeTruthy();
    expect(dialog.getByText("Esta acción no elimina ni modifica datos de la base de datos.")).toBeTruthy();
    fireEvent.keyDown(dialog.getByRole("button", { name: "Cancelar" }), { key: "Escape" });
    expect(deleteSavedQueryTarget.value?.id).toBe("a");
    fireEvent.click(dialog.getByRole("button", { name: "Cancelar" }));
    expect([deleteSavedQueryTarget.value, names()]).toEqual([null, ["Uno", "Dos"]]);

    fireEvent.click(section().getByLabelText("Eliminar Uno"));
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Eliminar Query" }));
    expect([screen.queryByRole("dialog"), rows()]).toEqual([null, ["Dos"]]);
    expect(queryTabs.value.map((tab) => [tab.title, "savedQueryId" in tab])).toEqual([
      ["consulta.sql", false],
      ["Uno.sql", false],
      ["Uno.sql", false],
    ]);
  });
});
