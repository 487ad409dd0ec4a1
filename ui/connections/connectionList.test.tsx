import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeFetch, jsonReply, settle as settleReplies, type RecordedRequest } from "../service/fakeFetch";
import { AppShell } from "../workspace/frame/AppShell";
import { pointAt } from "../workspace/frame/pointAt";
import { spyActions } from "../workspace/frame/testActions";
import type { ConnectionProfile } from "../workspace/records";
import { resetWorkspace, selectedConnectionId } from "../workspace/state";
import {
  connectionMenu,
  connections,
  connectTarget,
  databasesByConnection,
  expandedConnectionIds,
  openConnectDialog,
  openNewConnection,
  passwordStatus,
  passwordStoreFailure,
} from "./state";
import { writable } from "../workspace/testState";
import { ConnectionDialogs } from "./ConnectionDialogs";
import { ConnectionMenu } from "./ConnectionMenu";
import { ConnectionTree } from "./ConnectionTree";

const local: ConnectionProfile = {
  id: "local",
  name: "SQLite local",
  kind: "sqlite",
  path: "~/datos.db",
  status: "disconnected",
};
const ventas: ConnectionProfile = {
  id: "pg",
  name: "Ventas",
  kind: "postgres",
  host: "db",
  port: 5432,
  username: "ana",
  status: "connected",
};
const crm: ConnectionProfile = {
  id: "my",
  name: "CRM",
  kind: "mysql",
  host: "10.0.0.2",
  port: 3306,
  status: "disconnected",
};

let requests: RecordedRequest[];
let answer: (request: RecordedRequest) => Response | Promise<Response>;

/** Lets pending replies settle, with their renders. */
const settle = () => act(settleReplies);
const tree = () => within(document.querySelector<HTMLElement>(".tree")!);
const row = (name: string) => tree().getByText(name).closest<HTMLElement>(".connection-row")!;
const dialog = () => within(screen.getByRole("dialog"));
/** The input under a label (a label may also hold a button, like the password's eye). */
const field = (label: string) => dialog().getByLabelText(label, { selector: "input" }) as HTMLInputElement;

beforeEach(() => {
  localStorage.clear();
  resetWorkspace();
  writable(connections).value = [local, ventas, crm];
  writable(databasesByConnection).value = { pg: ["tienda", "crm"] };
  writable(expandedConnectionIds).value = ["pg"];
  writable(passwordStatus).value = { pg: true, local: true };
  answer = () => jsonReply(200, {});
  requests = fakeFetch((request) => answer(request)).requests;
  Object.assign(window, { innerWidth: 1440, innerHeight: 900 });
  render(
    <AppShell
      slots={{ tree: ConnectionTree, dialogs: ConnectionDialogs, menus: ConnectionMenu }}
      actions={{ ...spyActions(), newConnection: openNewConnection }}
    />,
  );
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

describe("rows", () => {
  it("one row per profile in list order, with its status, selection and expansion", async () => {
    writable(selectedConnectionId).value = "my";
    await act(() => undefined);
    const rows = Array.from(document.querySelectorAll(".connection-row"));
    expect(rows.map((r) => r.className)).toEqual([
      "connection-row disconnected",
      "connection-row connected",
      "connection-row disconnected selected",
    ]);
    expect(rows.map((r) => r.querySelector(".tree-row")!.getAttribute("title"))).toEqual([
      "Conectar; solicitar contraseña si hace falta",
      "Desplegar o contraer conexión",
      "Conectar; solicitar contraseña si hace falta",
    ]);
    expect(rows.map((r) => r.querySelector(".tree-row svg")!.getAttribute("class"))).toEqual([
      "lucide lucide-chevron-right",
      "lucide lucide-chevron-down",
      "lucide lucide-chevron-right",
    ]);
    const children = document.querySelectorAll(".tree-children");
    expect(children).toHaveLength(1);
    expect(Array.from(children[0]!.querySelectorAll(".database-main")).map((d) => d.textContent)).toEqual([
      "tienda",
      "crm",
    ]);
  });

  it.each([
    ["SQLite local", "key-neutral", "SQLite no requiere contraseña"],
    ["Ventas", "key-saved", "Contraseña guardada en el llavero"],
    ["CRM", "key-missing", "No hay contraseña guardada"],
  ])("the key button of %s is %s", (name, state, title) => {
    const key = within(row(name)).getByRole("button", { name: `Conectar ${name}` });
    expect(key.className).toBe(`connect-button ${state}`);
    expect(key.title).toBe(title);
  });

  it("a secret store that could not say keeps every key button neutral, titled with its reason", async () => {
    writable(passwordStoreFailure).value = "No se pudo acceder al almacén de contraseñas del sistema.";
    await act(() => undefined);
    for (const name of ["Ventas", "CRM"]) {
      const key = within(row(name)).getByRole("button", { name: `Conectar ${name}` });
      expect([key.className, key.title], name).toEqual([
        "connect-button key-neutral",
        "No se pudo acceder al almacén de contraseñas del sistema.",
      ]);
    }
  });

  it("an empty list shows an empty tree", async () => {
    writable(connections).value = [];
    await act(() => undefined);
    expect(document.querySelector(".tree")!.childElementCount).toBe(0);
  });

  it("the key button opens the connect dialog whatever the status", async () => {
    fireEvent.click(within(row("Ventas")).getByRole("button", { name: "Conectar Ventas" }));
    expect(connectTarget.value).toEqual(ventas);
    await act(() => undefined);
    expect(dialog().getByRole("heading").textContent).toBe("Conectar a Ventas");
  });

  it("selecting a database selects its profile too", async () => {
    fireEvent.click(tree().getByRole("button", { name: "crm" }));
    await act(() => undefined);
    expect(selectedConnectionId.value).toBe("pg");
    expect(tree().getByRole("button", { name: "crm" }).closest(".database-name")!.className).toBe(
      "database-name active",
    );
  });
});

describe("context menu", () => {
  async function openMenu(name: string, clientX = 300, clientY = 200) {
    const notPrevented = fireEvent.contextMenu(row(name), { clientX, clientY });
    await act(() => undefined);
    return notPrevented;
  }

  it("opens at the pointer, kept inside the window, selects the profile and keeps the browser's menu away", async () => {
    Object.assign(window, { innerWidth: 1000, innerHeight: 900 });
    expect(await openMenu("CRM", 990, 700)).toBe(false);
    expect(connectionMenu.value).toMatchObject({ x: 772, y: 607, profile: crm });
    expect(selectedConnectionId.value).toBe("my");
    const menu = screen.getByRole("menu");
    expect(menu.style.left).toBe("772px");
    expect(
      within(menu)
        .getAllByRole("menuitem")
        .map((item) => [item.textContent, item.className]),
    ).toEqual([
      ["Conectar", "menu-item"],
      ["Editar conexión", "menu-item"],
      ["Nueva conexión", "menu-item"],
      ["Duplicar conexión", "menu-item"],
      ["Eliminar conexión", "menu-item danger"],
    ]);
  });

  it("takes its row's tooltips away while it is open, so that none covers it; the other rows keep theirs", async () => {
    const titles = (name: string) =>
      Array.from(row(name).querySelectorAll<HTMLElement>("[title]"), (element) => element.title).filter(Boolean);
    const cutName = () => row("Ventas").querySelector(".tree-row-name")!;
    expect(titles("Ventas")).toEqual(["Desplegar o contraer conexión", expect.any(String)]);
    const crmTitles = titles("CRM");

    await openMenu("Ventas");
    expect([titles("Ventas"), pointAt(cutName(), 300, 100)]).toEqual([[], ""]);
    expect(titles("CRM")).toEqual(crmTitles);

    fireEvent.click(screen.getByRole("menuitem", { name: "Editar conexión" }));
    await act(() => undefined);
    expect(pointAt(cutName(), 300, 100)).toBe("Ventas");
    expect(titles("Ventas")).toEqual(["Desplegar o contraer conexión", "Ventas", expect.any(String)]);
  });

  it("duplicating appends a disconnected copy under a new id and selects it; copies of copies grow the name", async () => {
    await openMenu("Ventas");
    fireEvent.click(screen.getByRole("menuitem", { name: "Duplicar conexión" }));
    expect(connectionMenu.value).toBeNull();
    const copy = connections.value[3]!;
    expect(copy).toEqual({ ...ventas, id: copy.id, name: "Ventas copia", status: "disconnected" });
    expect(copy.id).not.toBe("pg");
    expect(selectedConnectionId.value).toBe(copy.id);

    await act(() => undefined);
    await openMenu("Ventas copia");
    fireEvent.click(screen.getByRole("menuitem", { name: "Duplicar conexión" }));
    expect(connections.value.map((p) => p.name)).toEqual([
      "SQLite local",
      "Ventas",
      "CRM",
      "Ventas copia",
      "Ventas copia copia",
    ]);
  });

  it("a duplicated tunnel is a copy, not the same settings object", async () => {
    const tunnelled = { ...crm, ssh: { enabled: true, host: "b", port: 22, username: "ops" } };
    writable(connections).value = [tunnelled];
    await act(() => undefined);
    await openMenu("CRM");
    fireEvent.click(screen.getByRole("menuitem", { name: "Duplicar conexión" }));
    const copy = connections.value[1]!;
    expect(copy.ssh).toEqual(tunnelled.ssh);
    expect(copy.ssh).not.toBe(tunnelled.ssh);
  });

  it.each([
    ["the selected profile clears the selection", "my", null],
    ["another profile leaves the selection", "local", "local"],
  ])("deleting %s", async (_case, selected, after) => {
    await openMenu("CRM");
    fireEvent.click(screen.getByRole("menuitem", { name: "Eliminar conexión" }));
    writable(selectedConnectionId).value = selected;
    await act(() => undefined);
    const confirm = screen.getByRole("dialog");
    expect(confirm.className).toBe("modal confirm-modal");
    expect(within(confirm).getByRole("heading").textContent).toBe("Eliminar conexión");
    within(confirm).getByText(
      "¿Quieres eliminar “CRM”? Solo se borrará la configuración guardada en Tolvanex_DB; la base de datos no será modificada.",
    );
    fireEvent.click(within(confirm).getByRole("button", { name: "Eliminar" }));
    await act(() => undefined);
    expect(connections.value.map((p) => p.id)).toEqual(["local", "pg"]);
    expect(selectedConnectionId.value).toBe(after);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(requests.filter((r) => r.method === "DELETE").map((r) => r.url)).toEqual([
      "http://127.0.0.1:8791/api/connections/my",
    ]);
  });

  it("a deletion with the service away still removes the row, silently", async () => {
    answer = () => Promise.reject(new TypeError("Failed to fetch"));
    await openMenu("CRM");
    fireEvent.click(screen.getByRole("menuitem", { name: "Eliminar conexión" }));
    await act(() => undefined);
    fireEvent.click(dialog().getByRole("button", { name: "Eliminar" }));
    await settle();
    expect(connections.value.map((p) => p.id)).toEqual(["local", "pg"]);
    expect(document.querySelector(".toast")).toBeNull();
  });

  it("Editar conexión opens the dialog in edit mode with the profile's values", async () => {
    await openMenu("Ventas");
    fireEvent.click(screen.getByRole("menuitem", { name: "Editar conexión" }));
    await act(() => undefined);
    expect(dialog().getByRole("heading").textContent).toBe("Editar conexión");
    expect(dialog().getByText("Actualiza los datos de acceso.")).toBeTruthy();
    expect(field("Host").value).toBe("db");
    expect(dialog().getByPlaceholderText("Déjala vacía para conservar la guardada")).toBeTruthy();
    expect(dialog().getByRole("button", { name: "Guardar cambios" })).toBeTruthy();
  });
});

describe("connect dialog", () => {
  async function openFor(profile: ConnectionProfile) {
    openConnectDialog(profile);
    await settle();
  }

  it.each<[string, ConnectionProfile, string]>([
    ["user@host:port", ventas, "ana@db:5432"],
    ["Usuario without a user name", crm, "Usuario@10.0.0.2:3306"],
  ])("shows %s and a password field with the keychain box ticked", async (_case, profile, address) => {
    await openFor(profile);
    expect(dialog().getByText(address)).toBeTruthy();
    const password = field("Contraseña");
    expect(password.placeholder).toBe("Déjala vacía para usar la guardada");
    expect(password.autocomplete).toBe("current-password");
    expect(document.activeElement).toBe(password);
    expect(field("Guardar contraseña en el llavero del sistema").checked).toBe(true);
  });

  it("a SQLite profile shows its file and only the security note", async () => {
    await openFor(local);
    expect(dialog().getByText("~/datos.db")).toBeTruthy();
    expect(dialog().queryByLabelText("Contraseña")).toBeNull();
    expect(document.querySelector(".connect-modal .security-note")!.textContent).toBe(
      "Las contraseñas se guardan mediante el llavero del sistema (Secret Service) y nunca se escriben en el navegador ni en la configuración de Tolvanex_DB.",
    );
    fireEvent.click(dialog().getByRole("button", { name: "Conectar" }));
    await settle();
    expect(JSON.parse(requests[0]!.body!)).toMatchObject({ id: "local", password: "", savePassword: true });
  });

  it("the eye button shows and hides the password", async () => {
    await openFor(crm);
    const password = field("Contraseña");
    fireEvent.click(dialog().getByRole("button", { name: "Mostrar contraseña" }));
    await act(() => undefined);
    expect(password.type).toBe("text");
    fireEvent.click(dialog().getByRole("button", { name: "Ocultar contraseña" }));
    await act(() => undefined);
    expect(password.type).toBe("password");
  });

  it("is busy while connecting; a refusal shows the server's text and keeps the password", async () => {
    let refuse!: () => void;
    answer = () =>
      new Promise((resolve) => (refuse = () => resolve(jsonReply(401, { error: "Access denied for user 'root'" }))));
    await openFor(crm);
    fireEvent.input(field("Contraseña"), { target: { value: "mala" } });
    fireEvent.click(field("Guardar contraseña en el llavero del sistema"));
    fireEvent.submit(screen.getByRole("dialog"));
    await act(() => undefined);
    const submit = dialog().getByRole("button", { name: "Conectando…" }) as HTMLButtonElement;
    expect(submit.disabled).toBe(true);
    expect(JSON.parse(requests[0]!.body!)).toMatchObject({ password: "mala", savePassword: false });

    refuse();
    await settle();
    expect(dialog().getByText("Access denied for user 'root'").className).toBe("inline-error");
    expect((dialog().getByRole("button", { name: "Conectar" }) as HTMLButtonElement).disabled).toBe(false);
    expect(field("Contraseña").value).toBe("mala");
  });

  it("a success closes it and lists the databases", async () => {
    answer = () => jsonReply(200, { databases: ["ventas"] });
    await openFor(crm);
    fireEvent.click(dialog().getByRole("button", { name: "Conectar" }));
    await settle();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(row("CRM").className).toBe("connection-row connected");
    expect(tree().getByText("ventas")).toBeTruthy();
  });
});

describe("connection dialog", () => {
  async function openNew() {
    fireEvent.click(
      within(document.querySelector<HTMLElement>(".toolbar")!).getByRole("button", { name: "Nueva conexión" }),
    );
    await act(() => undefined);
  }

  it("opens on MySQL with its defaults, the name focused", async () => {
    await openNew();
    expect(dialog().getByRole("heading").textContent).toBe("Nueva conexión");
    expect(dialog().getByText("Elige el motor y configura el acceso.")).toBeTruthy();
    const engines = Array.from(document.querySelectorAll(".engine-picker button"));
    expect(engines.map((b) => [b.textContent, b.className])).toEqual([
      ["MySQL / MariaDB", "active"],
      ["PostgreSQL", ""],
      ["SQLite", ""],
    ]);
    expect(document.activeElement).toBe(field("Nombre"));
    expect([field("Nombre").value, field("Host").value, field("Puerto").value]).toEqual(["", "localhost", "3306"]);
    expect(field("Contraseña").placeholder).toBe("Contraseña de la conexión");
    expect(field("Guardar contraseña en el llavero del sistema").checked).toBe(true);
    expect(dialog().getByRole("button", { name: "Guardar" })).toBeTruthy();
  });

  it("switching engines keeps the typed port; SQLite shows the file instead of the network fields", async () => {
    await openNew();
    fireEvent.click(dialog().getByRole("button", { name: "PostgreSQL" }));
    await act(() => undefined);
    expect(field("Puerto").value).toBe("3306");

    fireEvent.click(dialog().getByRole("button", { name: "SQLite" }));
    await act(() => undefined);
    for (const label of ["Host", "Puerto", "Usuario", "Contraseña", "Base de datos", "Usar túnel SSH"]) {
      expect(dialog().queryByLabelText(label)).toBeNull();
    }
    expect(document.querySelector(".connection-dialog .security-note")).toBeNull();
    expect(field("Archivo").placeholder).toBe("/home/usuario/database.db");
    expect(dialog().getByText("Seleccionar…").tagName).toBe("BUTTON");
  });

  it("Seleccionar… asks the window's file chooser, beside the path typed; a browser has none", async () => {
    await openNew();
    fireEvent.click(dialog().getByRole("button", { name: "SQLite" }));
    await act(() => undefined);
    const button = () => dialog().getByText("Seleccionar…") as HTMLButtonElement;
    expect([button().disabled, button().title]).toEqual([
      true,
      "Disponible en la ventana de Tolvanex_DB; aquí escribe la ruta del archivo.",
    ]);
    fireEvent.click(dialog().getByRole("button", { name: "Cancelar" }));
    await act(() => undefined);

    const held: string[] = [];
    let chosen: string | null = "/home/ana/datos/tienda.db";
    vi.stubGlobal("webkit", {
      messageHandlers: {
        chooseFile: {
          postMessage: async (path: string) => {
            held.push(path);
            return chosen;
          },
        },
      },
    });
    await openNew();
    fireEvent.click(dialog().getByRole("button", { name: "SQLite" }));
    await act(() => undefined);
    fireEvent.input(field("Archivo"), { target: { value: "/home/ana/viejo.db" } });
    expect([button().disabled, button().title]).toEqual([false, ""]);
    await act(async () => {
      fireEvent.click(button());
      await settleReplies();
    });
    expect([held, field("Archivo").value]).toEqual([["/home/ana/viejo.db"], "/home/ana/datos/tienda.db"]);
    // Cancelled: the path stays.
    chosen = null;
    await act(async () => {
      fireEvent.click(button());
      await settleReplies();
    });
    expect(field("Archivo").value).toBe("/home/ana/datos/tienda.db");
  });

  it("the SSH box shows its fields when ticked, with the host, port and user required", async () => {
    await openNew();
    expect(dialog().queryByLabelText("Host SSH")).toBeNull();
    fireEvent.click(field("Usar túnel SSH"));
    await act(() => undefined);
    expect(
      ["Host SSH", "Puerto SSH", "Usuario SSH", "Llave privada", "Contraseña SSH", "Frase de la llave"].map(
        (l) => field(l).required,
      ),
    ).toEqual([true, true, true, false, false, false]);
    expect(field("Puerto SSH").value).toBe("22");
  });

  it("a test shows the server's version, and the buttons rest while it runs", async () => {
    let reply!: () => void;
    answer = () => new Promise((resolve) => (reply = () => resolve(jsonReply(200, { version: "8.0.36" }))));
    await openNew();
    fireEvent.click(dialog().getByRole("button", { name: "Probar conexión" }));
    await act(() => undefined);
    expect((dialog().getByRole("button", { name: "Probando…" }) as HTMLButtonElement).disabled).toBe(true);
    expect((dialog().getByRole("button", { name: "Guardar" }) as HTMLButtonElement).disabled).toBe(true);
    expect((dialog().getByRole("button", { name: "Cancelar" }) as HTMLButtonElement).disabled).toBe(false);
    reply();
    await settle();
    const result = document.querySelector(".connection-test-result")!;
    expect([result.className, result.textContent]).toEqual([
      "connection-test-result success",
      "Conexión exitosa · Versión del servidor: 8.0.36",
    ]);
  });

  it("a refused secret keeps the dialog open with everything typed", async () => {
    answer = () => jsonReply(500, {});
    await openNew();
    fireEvent.input(field("Nombre"), { target: { value: "Ventas" } });
    fireEvent.input(field("Contraseña"), { target: { value: "pw" } });
    fireEvent.submit(screen.getByRole("dialog"));
    await settle();
    const result = document.querySelector(".connection-test-result")!;
    expect([result.className, result.textContent]).toEqual([
      "connection-test-result error",
      "No se pudo guardar la contraseña en el llavero.",
    ]);
    expect(field("Nombre").value).toBe("Ventas");
    expect(connections.value).toHaveLength(3);
  });

  it("a dialog closed while its save stores the password adds no profile", async () => {
    let reply!: () => void;
    answer = () => new Promise((resolve) => (reply = () => resolve(jsonReply(200, { success: true }))));
    await openNew();
    fireEvent.input(field("Nombre"), { target: { value: "Ventas 2" } });
    fireEvent.input(field("Contraseña"), { target: { value: "pw" } });
    fireEvent.submit(screen.getByRole("dialog"));
    await act(() => undefined);
    fireEvent.click(dialog().getByRole("button", { name: "Cancelar" }));
    await act(() => undefined);
    expect(screen.queryByRole("dialog")).toBeNull();
    reply();
    await settle();
    expect(connections.value).toHaveLength(3);
  });

  it("saving appends the profile, selects it and closes", async () => {
    await openNew();
    fireEvent.input(field("Nombre"), { target: { value: "Nueva" } });
    fireEvent.submit(screen.getByRole("dialog"));
    await settle();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(connections.value[3]).toMatchObject({
      name: "Nueva",
      kind: "mysql",
      host: "localhost",
      port: 3306,
      source: "manual",
    });
    expect(selectedConnectionId.value).toBe(connections.value[3]!.id);
    expect(requests).toEqual([]);
  });
});
