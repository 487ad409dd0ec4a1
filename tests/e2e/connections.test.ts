// The connection list against the real service and servers: profiles made through the
// dialog, tested, saved with their password in the Secret Service, connected with a click.

import { writeFile } from "node:fs/promises";
import { join } from "node:path";
import { beforeEach, describe, expect, it } from "vitest";
import { databaseServer, env, eventually, reloadApp, screenshot, showProfiles, useApp, useProfiles } from "./harness";

const pg = () => databaseServer("PG");
const maria = () => databaseServer("MYSQL");
const ssh = () => ({
  host: env("TOLVANEX_TEST_SSH_HOST"),
  port: env("TOLVANEX_TEST_SSH_PORT"),
  user: env("TOLVANEX_TEST_SSH_USER"),
  password: env("TOLVANEX_TEST_SSH_PASSWORD"),
  key: env("TOLVANEX_TEST_SSH_KEY"),
  passphrase: env("TOLVANEX_TEST_SSH_PASSPHRASE"),
});

const app = useApp();

/** Starts from an empty profile list, in the page's storage and in the service. */
beforeEach(async () => {
  await showProfiles(app, []);
  await eventually(() => app.page.locator(".connection-row").count()).toBe(0);
});

const dialog = () => app.page.getByRole("dialog");
const field = (label: string) => dialog().getByLabel(label, { exact: true }).and(app.page.locator("input"));
const isFocused = (label: string) => field(label).evaluate((input) => input === document.activeElement);
const row = (name: string) =>
  app.page.locator(".connection-row", {
    has: app.page.locator(".tree-row-name", { hasText: new RegExp(`^${name}$`) }),
  });
const keyButton = (name: string) => row(name).getByRole("button", { name: `Conectar ${name}` });
const databases = (name: string) =>
  app.page.locator(".connection-node", { has: row(name) }).locator(".tree-children .database-main");

interface NetworkProfile {
  engine: "MySQL / MariaDB" | "PostgreSQL";
  name: string;
  host: string;
  port: string;
  user: string;
  password: string;
  database?: string;
  tunnel?: { host: string; port: string; user: string; password?: string; key?: string; passphrase?: string };
}

/** Opens the new-profile dialog and types the profile in. */
async function typeProfile(profile: NetworkProfile): Promise<void> {
  await app.page.locator(".toolbar").getByRole("button", { name: "Nueva conexión" }).click();
  await eventually(() => isFocused("Nombre")).toBe(true);
  await dialog().getByRole("button", { name: profile.engine }).click();
  await field("Nombre").fill(profile.name);
  await field("Host").fill(profile.host);
  await field("Puerto").fill(profile.port);
  await field("Usuario").fill(profile.user);
  await field("Contraseña").fill(profile.password);
  if (profile.database) await field("Base de datos").fill(profile.database);
  const tunnel = profile.tunnel;
  if (tunnel) {
    await field("Usar túnel SSH").check();
    await field("Host SSH").fill(tunnel.host);
    await field("Puerto SSH").fill(tunnel.port);
    await field("Usuario SSH").fill(tunnel.user);
    if (tunnel.key) await field("Llave privada").fill(tunnel.key);
    if (tunnel.password) await field("Contraseña SSH").fill(tunnel.password);
    if (tunnel.passphrase) await field("Frase de la llave").fill(tunnel.passphrase);
  }
}

async function testShows(pattern: RegExp, kind: "success" | "error"): Promise<void> {
  await dialog().getByRole("button", { name: "Probar conexión" }).click();
  const result = dialog().locator(".connection-test-result");
  await eventually(() => result.textContent()).toMatch(pattern);
  expect(await result.getAttribute("class")).toBe(`connection-test-result ${kind}`);
}

async function save(): Promise<void> {
  await dialog().getByRole("button", { name: "Guardar", exact: true }).click();
  await dialog().waitFor({ state: "detached" });
}

const keyState = (name: string) => keyButton(name).getAttribute("class");
const rowClass = (name: string) => row(name).getAttribute("class");

describe("network profiles", () => {
  it("PostgreSQL: tested with its version, saved with the password, connected by a click after a reload", async () => {
    const server = pg();
    await typeProfile({ engine: "PostgreSQL", name: "Ventas PG", ...server });
    await testShows(/^Conexión exitosa · Versión del servidor: .*\d/, "success");
    await screenshot(app.page, "connections-dialog-tested");
    await save();

    expect(await rowClass("Ventas PG")).toBe("connection-row disconnected selected");
    await eventually(() => keyState("Ventas PG")).toBe("connect-button key-saved");
    expect(await keyButton("Ventas PG").getAttribute("title")).toBe("Contraseña guardada en el llavero");

    await reloadApp(app.page);
    expect(await rowClass("Ventas PG")).toBe("connection-row disconnected");
    await eventually(() => keyState("Ventas PG")).toBe("connect-button key-saved");
    await row("Ventas PG").locator(".tree-row").click();
    await eventually(() => rowClass("Ventas PG")).toBe("connection-row connected");
    await eventually(() => databases("Ventas PG").allTextContents()).toContain(server.database);
    expect(await dialog().count()).toBe(0);
    expect(await app.page.locator(".toast").count()).toBe(0);
    expect(await app.page.locator(".footer").innerText()).toMatch(/^Sin conexión/);

    // A click on the connected row folds it, the next one unfolds it: no new connect.
    await row("Ventas PG").locator(".tree-row").click();
    await eventually(() => databases("Ventas PG").count()).toBe(0);
    expect(await rowClass("Ventas PG")).toBe("connection-row connected selected");
    await row("Ventas PG").locator(".tree-row").click();
    await eventually(() => databases("Ventas PG").count()).toBeGreaterThan(0);
  });

  it("MariaDB: a wrong stored password shows the toast and the connect dialog, which then connects and keeps the new one", async () => {
    const server = maria();
    await typeProfile({ engine: "MySQL / MariaDB", name: "CRM", ...server, password: "incorrecta" });
    await testShows(/Access denied/, "error");
    await save();
    await eventually(() => keyState("CRM")).toBe("connect-button key-saved");

    await reloadApp(app.page);
    await row("CRM").locator(".tree-row").click();
    const toast = app.page.locator(".toast.error");
    await eventually(() => toast.textContent()).toMatch(/Access denied/);
    await dialog().getByRole("heading", { name: "Conectar a CRM" }).waitFor();
    await eventually(() => isFocused("Contraseña")).toBe(true);
    expect(await dialog().locator(".modal-title p").textContent()).toBe(`${server.user}@${server.host}:${server.port}`);
    expect(await rowClass("CRM")).toBe("connection-row disconnected");

    // An empty password means the stored (wrong) one: the server's refusal shows in the dialog.
    await dialog().getByRole("button", { name: "Conectar", exact: true }).click();
    const inlineError = dialog().locator(".inline-error");
    await eventually(() => inlineError.textContent()).toMatch(/Access denied/);
    await screenshot(app.page, "connections-connect-dialog-error");

    await field("Contraseña").fill(server.password);
    expect(await field("Guardar contraseña en el llavero del sistema").isChecked()).toBe(true);
    await field("Contraseña").press("Enter");
    await dialog().waitFor({ state: "detached", timeout: 20_000 });
    expect(await rowClass("CRM")).toBe("connection-row connected");
    await eventually(() => databases("CRM").allTextContents()).toContain(server.database);

    // The password typed in the dialog replaced the stored one.
    await reloadApp(app.page);
    await row("CRM").locator(".tree-row").click();
    await eventually(() => rowClass("CRM")).toBe("connection-row connected");
    expect(await dialog().count()).toBe(0);
  });

  it("PostgreSQL through the SSH tunnel, with a password and with a key", async () => {
    const server = pg();
    const gateway = ssh();
    // The database's address as the SSH server sees it.
    await typeProfile({
      engine: "PostgreSQL",
      name: "Túnel",
      ...server,
      host: "127.0.0.1",
      tunnel: { host: gateway.host, port: gateway.port, user: gateway.user, password: gateway.password },
    });
    await testShows(/^Conexión exitosa · Versión del servidor: /, "success");
    await screenshot(app.page, "connections-dialog-ssh");

    // The SSH port is required when saving.
    await field("Puerto SSH").fill("");
    await dialog().getByRole("button", { name: "Guardar", exact: true }).click();
    expect(await field("Puerto SSH").evaluate((input: HTMLInputElement) => input.validity.valueMissing)).toBe(true);
    expect(await dialog().count()).toBe(1);
    await field("Puerto SSH").fill(gateway.port);
    await save();

    await row("Túnel").locator(".tree-row").click();
    await eventually(() => rowClass("Túnel")).toBe("connection-row connected selected");
    await eventually(() => databases("Túnel").allTextContents()).toContain(server.database);

    await typeProfile({
      engine: "PostgreSQL",
      name: "Túnel con llave",
      ...server,
      host: "127.0.0.1",
      tunnel: {
        host: gateway.host,
        port: gateway.port,
        user: gateway.user,
        key: gateway.key,
        passphrase: gateway.passphrase,
      },
    });
    await testShows(/^Conexión exitosa/, "success");
  });
});

it("a SQLite file connects with a click; its key needs no password", async () => {
  await writeFile(join(app.service.home, "inventario.db"), "");
  await app.page.locator(".toolbar").getByRole("button", { name: "Nueva conexión" }).click();
  await dialog().getByRole("button", { name: "SQLite" }).click();
  expect(await dialog().getByLabel("Host").count()).toBe(0);
  await field("Nombre").fill("Inventario");
  await field("Archivo").fill("~/inventario.db");
  // The file field sits under "Nombre" as "Host" does for the network engines, its button level
  // with its input and as tall.
  const spaceAbove = async (label: string) => {
    const [name, next] = [
      (await field("Nombre").boundingBox())!,
      (await dialog().getByText(label, { exact: true }).boundingBox())!,
    ];
    return next.y - (name.y + name.height);
  };
  const fileSpace = await spaceAbove("Archivo");
  const [input, choose] = [
    (await field("Archivo").boundingBox())!,
    (await dialog().getByRole("button", { name: "Seleccionar…" }).boundingBox())!,
  ];
  expect([choose.y, choose.height]).toEqual([input.y, input.height]);
  await screenshot(app.page, "connections-dialog-sqlite");
  await dialog().getByRole("button", { name: "MySQL / MariaDB" }).click();
  expect(fileSpace).toBe(await spaceAbove("Host"));
  await dialog().getByRole("button", { name: "SQLite" }).click();
  await save();

  expect(await keyState("Inventario")).toBe("connect-button key-neutral");
  await row("Inventario").locator(".tree-row").click();
  await eventually(() => rowClass("Inventario")).toBe("connection-row connected selected");
  expect(await databases("Inventario").allTextContents()).toEqual(["main"]);

  // Under the pointer, the selected profile and the active database keep their own colours.
  await databases("Inventario").click();
  for (const [target, button, background] of [
    [row("Inventario"), row("Inventario").locator(".tree-row"), "rgb(38, 52, 75)"],
    [app.page.locator(".database-name.active"), databases("Inventario"), "rgb(37, 80, 138)"],
  ] as const) {
    await button.hover();
    const colours = [target, button].map((element) => element.evaluate((e) => getComputedStyle(e).backgroundColor));
    expect(await Promise.all(colours)).toEqual([background, "rgba(0, 0, 0, 0)"]);
  }
  await screenshot(app.page, "connections-active-database-hovered");

  await keyButton("Inventario").click();
  expect(await dialog().locator(".modal-title p").textContent()).toBe("~/inventario.db");
  expect(await dialog().getByLabel("Contraseña").count()).toBe(0);
  await dialog().getByRole("button", { name: "Cancelar" }).click();
});

it("the password fields of both dialogs are named by their label alone, hidden or shown", async () => {
  await useProfiles(app.page, [
    { id: "red", name: "Red", kind: "postgres", host: "localhost", port: 5432, status: "disconnected" },
  ]);
  await reloadApp(app.page);
  const password = () => dialog().getByRole("textbox", { name: "Contraseña", exact: true });
  for (const open of [
    () => keyButton("Red").click(),
    () => app.page.locator(".toolbar").getByRole("button", { name: "Nueva conexión" }).click(),
  ]) {
    await open();
    expect(await password().count()).toBe(1);
    await dialog().getByRole("button", { name: "Mostrar contraseña" }).click();
    expect(await password().getAttribute("type")).toBe("text");
    await dialog().getByRole("button", { name: "Cancelar" }).click();
  }
});

it("a long name, path and error wrap inside the dialogs instead of spilling out of them", async () => {
  const name = "Inventario_del_almacen_central_con_un_nombre_sin_espacios";
  const path = `${app.service.home}/respaldos/almacen_central/anteriores/inventario_del_almacen_central_2024.db`;
  await useProfiles(app.page, [{ id: "largo", name, kind: "sqlite", path, source: "manual", status: "disconnected" }]);
  await reloadApp(app.page);
  // The folder does not exist: the refusal names the file.
  await keyButton(name).click();
  await dialog().getByRole("button", { name: "Conectar", exact: true }).click();
  await dialog().locator(".inline-error").waitFor();
  await screenshot(app.page, "connections-connect-dialog-long");
  const spill = (element: HTMLElement) => element.scrollWidth - element.clientWidth;
  expect(await dialog().evaluate(spill)).toBe(0);
  await dialog().getByRole("button", { name: "Cancelar" }).click();

  await row(name).click({ button: "right" });
  await app.page.getByRole("menuitem", { name: "Eliminar conexión" }).click();
  expect(await dialog().evaluate(spill)).toBe(0);
  await dialog().getByRole("button", { name: "Cancelar" }).click();
});

it("the menu duplicates a profile without its password and deletes one after confirming", async () => {
  const server = pg();
  await typeProfile({ engine: "PostgreSQL", name: "Ventas", ...server });
  await save();
  await eventually(() => keyState("Ventas")).toBe("connect-button key-saved");
  await row("Ventas").locator(".tree-row").click();
  await eventually(() => rowClass("Ventas")).toBe("connection-row connected selected");

  // The menu opens at the pointer (the clamping at the window's edges is a unit test's).
  const box = (await row("Ventas").boundingBox())!;
  const pointer = { x: Math.round(box.x + 20), y: Math.round(box.y + box.height / 2) };
  await app.page.mouse.click(pointer.x, pointer.y, { button: "right" });
  const menu = app.page.getByRole("menu");
  await menu.waitFor();
  const menuBox = (await menu.boundingBox())!;
  expect([menuBox.x, menuBox.y, menuBox.width]).toEqual([pointer.x, pointer.y, 220]);
  await screenshot(app.page, "connections-context-menu");
  await menu.getByRole("menuitem", { name: "Duplicar conexión" }).click();
  expect(await menu.count()).toBe(0);

  const names = () => app.page.locator(".tree-row-name").allTextContents();
  expect(await names()).toEqual(["Ventas", "Ventas copia"]);
  expect(await rowClass("Ventas copia")).toBe("connection-row disconnected selected");
  await eventually(() => keyState("Ventas copia")).toBe("connect-button key-missing");
  await screenshot(app.page, "connections-sidebar");

  await row("Ventas copia").click({ button: "right" });
  await app.page.getByRole("menuitem", { name: "Eliminar conexión" }).click();
  await dialog().waitFor();
  expect(await dialog().innerText()).toContain(
    "¿Quieres eliminar “Ventas copia”? Solo se borrará la configuración guardada en Tolvanex_DB; la base de datos no será modificada.",
  );
  await screenshot(app.page, "connections-delete-dialog");
  await dialog().getByRole("button", { name: "Eliminar" }).click();
  await dialog().waitFor({ state: "detached" });
  expect(await names()).toEqual(["Ventas"]);
  expect(await app.page.locator(".footer").innerText()).toMatch(/^Sin conexión/);

  // The service's copy of the list follows.
  await eventually(() =>
    app.page.evaluate(async () =>
      ((await (await fetch("/api/app-state")).json()) as { connections: Array<{ name: string }> }).connections.map(
        (p) => p.name,
      ),
    ),
  ).toEqual(["Ventas"]);
});
