import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ConnectionProfile, QueryTab } from "../records";
import { backupInProgress } from "../../backups/state";
import { connections, databasesByConnection } from "../../connections/state";
import { queryTabs, runStarted } from "../../queries/state";
import { refreshing } from "../../refresh/state";
import {
  activeDocumentKey,
  errorToast,
  resetWorkspace,
  selectedConnectionId,
  selectedDatabaseKey,
  showDocument,
  showError,
  showSuccess,
  showWarning,
  successToast,
  viewMode,
  warningToast,
} from "../state";
import { writable } from "../testState";
import { AppShell } from "./AppShell";
import { stripTabKeys } from "./stripTab";
import { spyActions } from "./testActions";

const pg: ConnectionProfile = {
  id: "pg",
  name: "Ventas",
  kind: "postgres",
  host: "db",
  port: 5432,
  status: "disconnected",
};

let actions: ReturnType<typeof spyActions>;

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  resetWorkspace();
  writable(connections).value = [...connections.value, pg];
  writable(databasesByConnection).value = { pg: ["tienda", "crm"] };
  actions = spyActions();
  render(<AppShell slots={{}} actions={actions} />);
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const toolbar = () => within(document.querySelector<HTMLElement>(".toolbar")!);
const button = (name: string) => toolbar().getByRole("button", { name }) as HTMLButtonElement;

function setActiveTab(tab: Partial<QueryTab>) {
  writable(queryTabs).value = queryTabs.value.map((t) => (t.key === activeDocumentKey.value ? { ...t, ...tab } : t));
}

function setConnected(connected: boolean) {
  writable(connections).value = connections.value.map((p) =>
    p.id === "pg" ? { ...p, status: connected ? "connected" : "disconnected" } : p,
  );
}

describe("toolbar enablement", () => {
  it("at the first start only the always-on controls are enabled", () => {
    expect(button("Nueva conexión").disabled).toBe(false);
    expect(button("Nueva Query").disabled).toBe(false);
    expect(button("Refrescar").disabled).toBe(false);
    for (const name of ["Ejecutar", "Cancelar", "Guardar query", "Backup"]) expect(button(name).disabled).toBe(true);
    expect(button("Backup").title).toBe("Selecciona una base de datos");
  });

  it("Ejecutar and Guardar query need a query tab with a profile, not a database", () => {
    act(() => setActiveTab({ connectionId: "pg", database: null }));
    expect(button("Ejecutar").disabled).toBe(false);
    expect(button("Guardar query").disabled).toBe(false);
    act(() => {
      writable(viewMode).value = "table";
    });
    expect(button("Ejecutar").disabled).toBe(true);
    expect(button("Guardar query").disabled).toBe(true);
  });

  it("while a query runs, Ejecutar is off and Cancelar is on", () => {
    act(() => {
      setActiveTab({ connectionId: "pg" });
      runStarted(activeDocumentKey.value, "pg");
    });
    expect(button("Ejecutar").disabled).toBe(true);
    expect(button("Cancelar").disabled).toBe(false);
    expect(button("Guardar query").disabled).toBe(false);
  });

  it.each([
    ["no selected database", null, true, null, true, "Selecciona una base de datos"],
    ["a database no longer listed", "pg:gone", true, null, true, "Selecciona una base de datos"],
    [
      "a database of a disconnected profile",
      "pg:crm",
      false,
      null,
      true,
      "Conecta la base seleccionada para generar el backup",
    ],
    ["a database of a connected profile", "pg:crm", true, null, false, "Crear backup de crm"],
    ["while a backup runs", "pg:crm", true, "pg:tienda", true, "Crear backup de crm"],
  ])("Backup with %s", (_case, key, connected, inProgress, disabled, title) => {
    act(() => {
      writable(selectedDatabaseKey).value = key;
      setConnected(connected);
      writable(backupInProgress).value = inProgress;
    });
    expect(button("Backup").disabled).toBe(disabled);
    expect(button("Backup").title).toBe(title);
  });

  it("Backup opens the dialog for the selected database", () => {
    act(() => {
      writable(selectedDatabaseKey).value = "pg:crm";
      setConnected(true);
    });
    fireEvent.click(button("Backup"));
    expect(actions.openBackupDialog).toHaveBeenCalledWith({ profile: connections.value[1], database: "crm" });
  });

  it("Refrescar spins and is disabled while refreshing", () => {
    act(() => {
      writable(refreshing).value = true;
    });
    expect(button("Refrescar").disabled).toBe(true);
    expect(button("Refrescar").classList.contains("refreshing")).toBe(true);
  });

  it("both new-connection controls ask for the connection dialog", () => {
    fireEvent.click(button("Nueva conexión"));
    expect(actions.newConnection).toHaveBeenCalledOnce();
    const sidebarPlus = within(document.querySelector<HTMLElement>(".panel-title")!).getByRole("button");
    fireEvent.click(sidebarPlus);
    expect(actions.newConnection).toHaveBeenCalledTimes(2);
  });
});

describe("footer and empty states", () => {
  it("at the first start: no connection, and the results area asks for one", () => {
    expect(document.querySelector(".footer")!.textContent).toBe("Sin conexiónTolvanex_DB 0.11.3");
    expect(document.querySelector(".footer .status-dot")!.classList.contains("online")).toBe(false);
    expect(document.querySelector(".results")!.textContent).toContain("Selecciona una conexión");
  });

  it("selecting a disconnected profile turns the dot green and names it", () => {
    act(() => {
      writable(selectedConnectionId).value = "local";
    });
    expect(document.querySelector(".footer .status-dot")!.classList.contains("online")).toBe(true);
    expect(document.querySelector(".footer")!.textContent).toContain("SQLITE · SQLite local");
    expect(document.querySelector(".results")!.textContent).not.toContain("Selecciona una conexión");
  });

  it("without an active query tab the no-document panel replaces editor and results", () => {
    act(() => {
      writable(activeDocumentKey).value = "";
    });
    expect(screen.getByText("No hay pestañas abiertas")).toBeTruthy();
    expect(document.querySelector(".results")).toBeNull();
    expect(document.querySelector(".results-resizer")).toBeNull();
  });

  it("table mode carries its class and shows the results area", () => {
    act(() => {
      showDocument("pg:crm:clientes", "table");
    });
    const content = document.querySelector(".content")!;
    expect(content.className).toBe("content table-mode");
    expect(content.querySelector(".results")!.textContent).toContain("Selecciona una conexión");
  });
});

describe("toasts", () => {
  it("the error toast is an alert that its button closes", () => {
    act(() => showError("Access denied"));
    const toast = screen.getByRole("alert");
    expect(toast.textContent).toBe("Access denied");
    fireEvent.click(screen.getByRole("button", { name: "Cerrar" }));
    expect(errorToast.value).toBe("");
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("with both shown, the success toast comes last, over the error toast", () => {
    act(() => {
      showError("Fallo");
      showSuccess("Registro agregado", 3000);
    });
    const toasts = [...document.querySelectorAll(".toast")];
    expect(toasts.map((t) => t.className)).toEqual(["toast error", "toast success"]);
    expect(screen.getByRole("status").textContent).toBe("Registro agregado");
  });

  it("a warning lies over the error toast and under the success toast, and stays until closed", () => {
    act(() => {
      showError("Fallo");
      showWarning("Conexión abierta, pero la contraseña no se guardó.");
      showSuccess("Registro agregado", 3000);
    });
    expect([...document.querySelectorAll(".toast")].map((t) => t.className)).toEqual([
      "toast error",
      "toast warning",
      "toast success",
    ]);
    act(() => {
      vi.advanceTimersByTime(60_000);
    });
    const warning = document.querySelector(".toast.warning")!;
    expect(warning.textContent).toBe("Conexión abierta, pero la contraseña no se guardó.");
    fireEvent.click(warning.querySelector("button")!);
    expect(warningToast.value).toBe("");
    expect(errorToast.value).toBe("Fallo");
  });

  it("the success toast leaves with its timer or its close button", () => {
    act(() => showSuccess("Tabla vaciada", 4000));
    act(() => {
      vi.advanceTimersByTime(3999);
    });
    expect(screen.queryByRole("status")).not.toBeNull();
    act(() => {
      vi.advanceTimersByTime(1);
    });
    expect(screen.queryByRole("status")).toBeNull();
    act(() => showSuccess("Tabla vaciada", 4000));
    fireEvent.click(screen.getByRole("button", { name: "Cerrar" }));
    expect(successToast.value).toBe("");
  });
});

describe("for the keyboard and screen readers", () => {
  it("each kind of toast appears inside a live region that was there before it", () => {
    const regions = () =>
      [...document.querySelectorAll(".toast-live")].map((region) => [
        region.getAttribute("aria-live"),
        region.textContent,
      ]);
    expect(regions()).toEqual([
      ["assertive", ""],
      ["polite", ""],
    ]);
    act(() => {
      showError("Fallo");
      showSuccess("Registro agregado", 3000);
    });
    expect(regions()).toEqual([
      ["assertive", "Fallo"],
      ["polite", "Registro agregado"],
    ]);
    expect(screen.getByRole("alert").parentElement!.className).toBe("toast-live");
  });

  it("the tab strip is a tab list, walked with the arrow keys, Home and End; “+” is named by its tooltip", () => {
    cleanup();
    const shown: string[] = [];
    const Tabs = () => (
      <>
        {["consulta.sql", "Objects", "clientes"].map((title) => (
          <div key={title} role="tab" aria-selected={false} {...stripTabKeys(() => shown.push(title))}>
            {title}
            <button type="button" aria-label={`Cerrar ${title}`} />
          </div>
        ))}
      </>
    );
    render(<AppShell slots={{ tabs: Tabs }} actions={actions} />);
    const list = screen.getByRole("tablist", { name: "Documentos abiertos" });
    const tabs = within(list).getAllByRole("tab");
    const press = (key: string, target: Element = document.activeElement!) => fireEvent.keyDown(target, { key });
    tabs[0].focus();
    press("ArrowRight");
    expect(document.activeElement).toBe(tabs[1]);
    press("ArrowRight");
    press("ArrowRight");
    expect(document.activeElement).toBe(tabs[2]);
    press("Home");
    press("ArrowLeft");
    expect(document.activeElement).toBe(tabs[0]);
    press("End");
    expect(document.activeElement).toBe(tabs[2]);
    press(" ");
    press("Enter", within(tabs[1]).getByRole("button"));
    press("ArrowLeft", within(tabs[1]).getByRole("button"));
    expect([shown, document.activeElement]).toEqual([["clientes"], tabs[2]]);

    fireEvent.click(screen.getByRole("button", { name: "Nueva consulta" }));
    expect(actions.newQueryTab).toHaveBeenCalledOnce();
  });
});
