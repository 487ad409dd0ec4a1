import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { saveQueryTarget } from "../savedQueries/state";
import { fakeFetch, jsonReply, settle } from "../service/fakeFetch";
import { AppShell } from "../workspace/frame/AppShell";
import { spyActions } from "../workspace/frame/testActions";
import type { ConnectionProfile, HistoryEntry } from "../workspace/records";
import { STORAGE_KEYS } from "../workspace/storage";
import { connections, databasesByConnection } from "../connections/state";
import { editMode, modifiedCells } from "../tables/state";
import { errorToast, resetWorkspace, selectConnection } from "../workspace/state";
import { pointAt } from "../workspace/frame/pointAt";
import { writable } from "../workspace/testState";
import { EditorPane } from "./EditorPane";
import { QueryTabs } from "./QueryTabs";
import { ResultsBody, ResultsTabBar } from "./ResultsPane";
import { activeQueryTab, openQueryTab, queryTabs, runStarted, selectResultsPaneTab } from "./state";

const pg: ConnectionProfile = {
  id: "pg",
  name: "Ventas",
  kind: "postgres",
  host: "h",
  port: 5432,
  status: "connected",
};
const entry = (id: string, extra: Partial<HistoryEntry>): HistoryEntry => ({
  id,
  sql: "SELECT *\nFROM clientes",
  connectionId: "pg",
  connectionName: "Ventas",
  database: "tienda",
  executedAt: "2024-03-05T17:04:09.120Z",
  durationMs: 8,
  rows: 3,
  affectedRows: 0,
  status: "success",
  message: "ok",
  ...extra,
});

let reply: () => Response;

function mount(history: HistoryEntry[] = []) {
  localStorage.clear();
  localStorage.setItem(STORAGE_KEYS.history, JSON.stringify(history));
  resetWorkspace();
  writable(connections).value = [pg];
  writable(databasesByConnection).value = { pg: ["tienda", "crm"] };
  render(
    <AppShell
      slots={{ tabs: QueryTabs, editorPane: EditorPane, resultsTabBar: ResultsTabBar, resultsBody: ResultsBody }}
      actions={spyActions()}
    />,
  );
}

const results = () => within(document.querySelector<HTMLElement>(".results")!);
const bar = () => within(document.querySelector<HTMLElement>(".query-context-bar")!);
const contextButton = (name: string) => bar().getByRole("button", { name }) as HTMLButtonElement;

beforeEach(() => {
  reply = () => jsonReply(200, { columns: [], rows: [], durationMs: 4, affectedRows: 1 });
  fakeFetch(() => reply());
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

describe("tab strip and context bar", () => {
  it("only the shown tab carries its database and close button; a click shows another", () => {
    mount();
    act(() => openQueryTab(pg, "crm"));
    const tabs = screen.getAllByRole("tab").filter((tab) => tab.classList.contains("query-tab"));
    expect(tabs.map((tab) => [tab.className, tab.textContent])).toEqual([
      ["tab query-tab", "consulta.sqlSin base"],
      ["tab query-tab active", "consulta 2.sqlcrm"],
    ]);
    fireEvent.click(tabs[0]);
    expect(activeQueryTab.value?.title).toBe("consulta.sql");
    fireEvent.click(screen.getByRole("button", { name: "Cerrar consulta.sql" }));
    expect(queryTabs.value.map((tab) => tab.title)).toEqual(["consulta 2.sql"]);
  });

  it("Run needs a profile and a database and no run under way; Stop only while one runs", () => {
    mount();
    expect(bar().getByLabelText("Base de datos")).toHaveProperty("disabled", true);
    expect([contextButton("Run").disabled, contextButton("Stop").disabled]).toEqual([true, true]);
    act(() => openQueryTab(pg, null));
    expect(bar().getByLabelText("Base de datos")).toHaveProperty("disabled", false);
    expect(contextButton("Run").disabled).toBe(true);
    fireEvent.change(bar().getByLabelText("Base de datos"), { target: { value: "crm" } });
    expect(contextButton("Run").disabled).toBe(false);
    act(() => void runStarted(activeQueryTab.value!.key, "pg"));
    expect([contextButton("Ejecutando…").disabled, contextButton("Stop").disabled]).toEqual([true, false]);
  });

  it.each<[string, Record<string, string[]>]>([
    ["dropped or renamed since the list was read", { pg: ["tienda", "crm"] }],
    ["before the profile's list has been read", {}],
  ])("a database %s stays named and selected, and Run goes to it", async (_case, lists) => {
    const { requests } = fakeFetch(() => reply());
    mount();
    writable(databasesByConnection).value = lists;
    act(() => openQueryTab(pg, "archivo"));
    const select = bar().getByLabelText("Base de datos") as HTMLSelectElement;
    expect([select.value, select.selectedOptions[0]?.textContent]).toEqual(["archivo", "archivo"]);
    fireEvent.click(contextButton("Run"));
    await act(settle);
    expect(JSON.parse(requests.at(-1)!.body!)).toMatchObject({ database: "archivo" });
    // Choosing a listed database leaves the unlisted name out of the list.
    if (!lists.pg) return;
    fireEvent.change(select, { target: { value: "crm" } });
    expect([...select.options].map((option) => option.value)).toEqual(["", "tienda", "crm"]);
  });

  it("a tab whose profile was deleted reads as one without profile", () => {
    mount();
    act(() => openQueryTab({ ...pg, id: "gone" }, "tienda"));
    const profileSelect = bar().getByLabelText("Conexión") as HTMLSelectElement;
    expect(profileSelect.selectedOptions[0]?.textContent).toBe("Selecciona conexión");
    expect(bar().getByLabelText("Base de datos")).toHaveProperty("disabled", true);
    expect(contextButton("Run").disabled).toBe(true);
  });

  it("Ctrl+Enter runs and Ctrl+S saves only from inside the editor area", async () => {
    mount();
    act(() => openQueryTab(pg, "crm"));
    const area = document.querySelector<HTMLElement>(".code-editor-wrap")!;
    const inside = document.createElement("div");
    area.append(inside);
    const saveOutside = fireEvent.keyDown(document.body, { key: "s", ctrlKey: true });
    expect([saveOutside, saveQueryTarget.value]).toEqual([true, null]);
    expect(fireEvent.keyDown(inside, { key: "S", ctrlKey: true })).toBe(false);
    expect(saveQueryTarget.value?.key).toBe(activeQueryTab.value?.key);
    expect(fireEvent.keyDown(inside, { key: "Enter", metaKey: true })).toBe(false);
    await act(settle);
    expect(activeQueryTab.value?.result?.affectedRows).toBe(1);
  });

  it("a Ctrl+Enter held down runs once; its repeats reach neither the run nor the editor", async () => {
    const { requests } = fakeFetch(() => reply());
    mount();
    act(() => openQueryTab(pg, "crm"));
    const area = document.querySelector<HTMLElement>(".code-editor-wrap")!;
    const presses = [false, true, true].map((repeat) =>
      fireEvent.keyDown(area, { key: "Enter", ctrlKey: true, repeat }),
    );
    await act(settle);
    expect([presses, requests.filter((request) => request.url.endsWith("/query")).length]).toEqual([
      [false, false, false],
      1,
    ]);
  });

  it("Ctrl+S on a tab without database only says why", () => {
    mount();
    act(() => openQueryTab(pg, null));
    fireEvent.keyDown(document.querySelector(".code-editor-wrap")!, { key: "s", ctrlKey: true });
    expect([saveQueryTarget.value, errorToast.value]).toEqual([
      null,
      "La consulta debe estar asociada a una base de datos.",
    ]);
  });
});

describe("results pane", () => {
  it.each([
    [1, "success", "Consulta ejecutada correctamente", "1 fila afectada", "La operación terminó en 4 ms."],
    [
      0,
      "warning",
      "Consulta ejecutada sin cambios",
      "0 filas afectadas",
      "Ningún registro coincidió con las condiciones. Revisa los valores de WHERE.",
    ],
  ])("a statement with %i affected rows shows its card", async (affected, kind, heading, count, text) => {
    reply = () => jsonReply(200, { columns: [], rows: [], durationMs: 4, ...(affected && { affectedRows: affected }) });
    mount();
    act(() => openQueryTab(pg, "crm"));
    fireEvent.click(contextButton("Run"));
    await act(settle);
    const card = document.querySelector(".query-operation-result")!;
    expect(card.className).toBe(`query-operation-result ${kind}`);
    expect(within(card as HTMLElement).getByRole("heading").textContent).toBe(heading);
    expect(card.textContent).toContain(count);
    expect(card.textContent).toContain(text);
    expect(document.querySelector(".result-status")!.textContent).toBe(`${affected} filas afectadas · 4 ms`);
  });

  it("a result's grid is a query's, without a table page's edit inputs, even while edit mode carries over from a table", async () => {
    reply = () => jsonReply(200, { columns: [{ name: "n", type: "int" }], rows: [[1], [2]], durationMs: 4 });
    mount();
    writable(editMode).value = true;
    writable(modifiedCells).value = { "0:0": "x" };
    act(() => openQueryTab(pg, "crm"));
    fireEvent.click(contextButton("Run"));
    await act(settle);
    expect(document.querySelector(".result-grid")!.getAttribute("role")).toBe("table");
    expect(document.querySelectorAll(".grid-row")).toHaveLength(2);
    expect(document.querySelectorAll(".result-grid textarea, .cell-modified, .cell-editable")).toHaveLength(0);
    expect(editMode.value).toBe(true);
  });

  it("before any run: the frame's state without a profile, the first-run state with one", () => {
    mount();
    expect(results().getByText("Selecciona una conexión")).toBeTruthy();
    expect(results().queryByText("Ejecuta tu primera consulta")).toBeNull();
    act(() => selectConnection("pg"));
    expect(results().getByText("Ejecuta tu primera consulta")).toBeTruthy();
    expect(document.querySelector(".result-status")!.textContent).toBe("Lista para ejecutar");
  });

  it("Mensajes: running, then the error of a failed run", async () => {
    let fail = () => {};
    reply = () => new Promise((resolve) => (fail = () => resolve(jsonReply(400, { error: "syntax error" })))) as never;
    mount();
    act(() => openQueryTab(pg, "crm"));
    fireEvent.click(contextButton("Run"));
    await act(settle);
    const box = () => document.querySelector(".query-message")!;
    expect([box().className, box().querySelector("h3")!.textContent]).toEqual(["query-message success", "Ejecutando"]);
    fail();
    await act(settle);
    expect([box().className, box().querySelector("h3")!.textContent, box().querySelector("pre")!.textContent]).toEqual([
      "query-message error",
      "Error de ejecución",
      "Error: syntax error",
    ]);
  });

  it("a dot on Mensajes tells of the server's messages while another pane shows; each tab's own run decides", async () => {
    reply = () => jsonReply(200, { columns: [], rows: [], durationMs: 4, messages: ["NOTICE: hola"] });
    mount();
    act(() => openQueryTab(pg, "crm"));
    const messagesTab = () => document.querySelector<HTMLElement>(".result-tabs")!.querySelectorAll("button")[1];
    const marked = () => [messagesTab().querySelector(".server-mark") !== null, messagesTab().title];
    fireEvent.click(contextButton("Run"));
    await act(settle);
    expect(marked()).toEqual([true, "El servidor envió mensajes en la última ejecución"]);
    expect(within(messagesTab()).getByText("Mensajes")).toBeTruthy();
    act(() => selectResultsPaneTab("messages"));
    expect(marked()).toEqual([false, ""]);
    act(() => selectResultsPaneTab("history"));
    expect(marked()[0]).toBe(true);
    act(() => openQueryTab(pg, "tienda"));
    expect(marked()[0]).toBe(false);
    reply = () => jsonReply(200, { columns: [], rows: [], durationMs: 4, affectedRows: 1 });
    fireEvent.click(contextButton("Run"));
    await act(settle);
    expect(marked()[0]).toBe(false);
  });

  it("Mensajes of a tab shown while another tab's run goes on: its own text, not Ejecutando", () => {
    mount();
    act(() => openQueryTab(pg, "crm"));
    act(() => void runStarted(activeQueryTab.value!.key, "pg"));
    act(() => openQueryTab(pg, "tienda"));
    act(() => selectResultsPaneTab("messages"));
    const box = document.querySelector(".query-message")!;
    expect([box.querySelector("h3")!.textContent, box.querySelector("pre")!.textContent]).toEqual([
      "Mensaje de ejecución",
      "Aún no se ha ejecutado ninguna consulta en esta pestaña.",
    ]);
  });

  it("Historial lists runs newest first and reopens one in a new tab", () => {
    mount([
      entry("b", { database: "", rows: 0, affectedRows: 2 }),
      entry("a", { status: "error", connectionId: "gone", connectionName: "Vieja" }),
    ]);
    act(() => selectResultsPaneTab("history"));
    expect(results().getByText("2 ejecuciones conservadas")).toBeTruthy();
    const cards = [...document.querySelectorAll<HTMLElement>(".history-entry")];
    const date = new Date("2024-03-05T17:04:09.120Z").toLocaleString("es-MX");
    expect(cards.map((card) => [card.className, card.querySelector(".history-meta")!.textContent])).toEqual([
      ["history-entry success", `Ventas · Sin base${date} · 2 afectadas · 8 ms`],
      ["history-entry error", `Vieja · tienda${date} · Error`],
    ]);
    expect(cards[0].querySelector(".history-sql")!.textContent).toBe("SELECT * FROM clientes");
    // Cut by the card, the SQL and the line above it show whole as their tooltips when pointed at.
    const sql = cards[1].querySelector<HTMLElement>(".history-sql")!;
    const where = cards[1].querySelector<HTMLElement>(".history-where")!;
    expect([
      pointAt(sql, 400, 260),
      pointAt(where, 300, 240),
      pointAt(cards[0].querySelector<HTMLElement>(".history-sql")!, 100, 260),
    ]).toEqual(["SELECT *\nFROM clientes", "Vieja · tienda", ""]);

    // Each card's button names the statement it reopens and when that ran.
    const open = cards.map((card) => within(card).getByRole("button", { name: /^Abrir en nueva pestaña/ }));
    expect(open[0].getAttribute("aria-label")).toBe(`Abrir en nueva pestaña: SELECT * FROM clientes (${date})`);
    fireEvent.click(open[1]);
    expect(activeQueryTab.value).toMatchObject({
      title: "consulta 2.sql",
      connectionId: null,
      database: "tienda",
      sql: "SELECT *\nFROM clientes",
    });
    fireEvent.click(open[0]);
    expect(activeQueryTab.value).toMatchObject({ connectionId: "pg", database: null });
  });

  it("Limpiar historial empties it at once and is then disabled", () => {
    mount([entry("a", {})]);
    act(() => selectResultsPaneTab("history"));
    fireEvent.click(results().getByRole("button", { name: "Limpiar historial" }));
    expect(results().getByText("No hay consultas en el historial")).toBeTruthy();
    expect(results().getByRole("button", { name: "Limpiar historial" })).toHaveProperty("disabled", true);
  });
});
