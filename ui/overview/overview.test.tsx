import { act, cleanup, fireEvent, render, screen } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { actions, slots } from "../app";
import { fakeFetch, jsonReply, settle as settleReplies, type RecordedRequest } from "../service/fakeFetch";
import { writable } from "../workspace/testState";
import { AppShell } from "../workspace/frame/AppShell";
import type { ConnectionProfile, TableSummary } from "../workspace/records";
import { tableActionTarget } from "../admin/state";
import { connections, databasesByConnection, expandedConnectionIds } from "../connections/state";
import { tablesByDatabase } from "../schema/state";
import { tableRequest } from "../tables/state";
import { expandedDatabaseKeys } from "../tree/state";
import { activeDocumentKey, errorToast, resetWorkspace, viewMode } from "../workspace/state";
import { formatCount } from "./format";
import { setTableFilter, summariesLoaded, tableSummaries } from "./state";
import { OverviewFooter } from "./TablesOverview";

const tienda: ConnectionProfile = {
  id: "pg",
  name: "Tienda",
  kind: "postgres",
  host: "h",
  port: 5432,
  status: "connected",
};

const summary = (name: string, more: Partial<TableSummary> = {}): TableSummary => ({
  name,
  rows: null,
  dataLength: null,
  engine: null,
  createdDate: null,
  modifiedDate: null,
  collation: null,
  ...more,
});
const fourteen = [
  summary("clientes", { rows: "1234", dataLength: 1536, engine: "InnoDB", collation: "utf8mb4_general_ci" }),
  summary("Clinicas", { rows: 0, dataLength: "15360", createdDate: "2024-03-05T10:20:00Z", modifiedDate: "ayer" }),
  ...Array.from({ length: 12 }, (_, i) => summary(`t${i}`)),
];

let requests: RecordedRequest[];
let answer: (request: RecordedRequest) => Response | Promise<Response>;

const settle = () => act(settleReplies);
const footer = () => document.querySelector(".tables-overview-footer")!.textContent;
const bodyRows = () => Array.from(document.querySelectorAll(".tables-overview-results tbody tr"));
const openOverview = async () => {
  fireEvent.click(screen.getByTitle("Clic para mostrar las tablas · doble clic para expandir o contraer"));
  await settle();
};

beforeEach(async () => {
  localStorage.clear();
  resetWorkspace();
  writable(connections).value = [tienda];
  writable(databasesByConnection).value = { pg: ["ventas"] };
  writable(expandedConnectionIds).value = ["pg"];
  writable(expandedDatabaseKeys).value = ["pg:ventas"];
  answer = () => jsonReply(200, { tables: fourteen });
  requests = fakeFetch((request) => answer(request)).requests;
  render(<AppShell slots={slots} actions={actions} />);
  await settle();
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

describe("the tables overview", () => {
  it("opens from the Tables heading with its tab, toolbar, rows and footer; the tree follows", async () => {
    let release!: () => void;
    answer = async () => {
      await new Promise<void>((resolve) => (release = resolve));
      return jsonReply(200, { tables: fourteen });
    };
    await openOverview();
    expect([activeDocumentKey.value, viewMode.value]).toEqual(["objects:pg:ventas", "tables"]);
    expect(screen.getByRole("heading", { name: "Cargando tablas…" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Refresh" }).hasAttribute("disabled")).toBe(true);
    release();
    await settle();

    const tab = document.querySelector(".objects-tab")!;
    expect([tab.className, tab.textContent]).toEqual(["tab objects-tab active", "Objectsventas"]);
    expect(document.querySelector(".tables-overview-toolbar h2")!.textContent).toBe("Tables · ventas");
    expect(Array.from(document.querySelectorAll(".tables-overview-results th")).map((th) => th.textContent)).toEqual([
      "Name",
      "Rows",
      "Data Length",
      "Engine",
      "Created Date",
      "Modified Date",
      "Collation",
    ]);
    expect(
      bodyRows()
        .slice(0, 3)
        .map((row) => Array.from(row.children).map((cell) => cell.textContent)),
    ).toEqual([
      ["clientes", formatCount(1234), "1.5 KB", "InnoDB", "—", "—", "utf8mb4_general_ci"],
      ["Clinicas", "0", "15 KB", "—", new Date("2024-03-05T10:20:00Z").toLocaleString("es-MX"), "ayer", "—"],
      ["t0", "—", "—", "—", "—", "—", "—"],
    ]);
    expect(footer()).toBe("14 tablasDoble clic para abrir · clic para seleccionar");
    expect(tablesByDatabase.value["pg:ventas"]).toEqual(fourteen.map((s) => s.name));
    expect(requests.map((r) => new URL(r.url).pathname)).toEqual([
      "/api/connections/pg/databases/ventas/tables/metadata",
    ]);
  });

  it("filters by name in any case, selects a row for Delete Table, and opens one on double-click", async () => {
    await openOverview();
    fireEvent.input(screen.getByPlaceholderText("Buscar tabla"), { target: { value: "  Cli " } });
    await settle();
    expect(bodyRows().map((row) => row.children[0].textContent)).toEqual(["clientes", "Clinicas"]);
    expect(footer()).toContain("2 de 14 tablas");

    const deleteButton = screen.getByRole("button", { name: "Delete Table" });
    expect(deleteButton.hasAttribute("disabled")).toBe(true);
    fireEvent.click(bodyRows()[1]);
    await settle();
    expect(bodyRows()[1].className).toBe("selected");
    fireEvent.click(deleteButton);
    expect(tableActionTarget.value).toEqual({ profile: tienda, database: "ventas", table: "Clinicas", action: "drop" });

    answer = () => jsonReply(500, { error: "no" });
    fireEvent.dblClick(bodyRows()[0]);
    await settle();
    expect([activeDocumentKey.value, viewMode.value]).toEqual(["pg:ventas:clientes", "table"]);
  });

  it("from the keyboard, the arrow keys, Home and End select among the rows shown and Enter opens the selected one", async () => {
    await openOverview();
    const table = screen.getByRole("grid", { name: "Tables · ventas" });
    fireEvent.input(screen.getByPlaceholderText("Buscar tabla"), { target: { value: "t1" } });
    await settle();
    // t1, t10, t11.
    const press = async (key: string) => {
      fireEvent.keyDown(table, { key });
      await settle();
    };
    const selected = () => bodyRows().filter((row) => row.getAttribute("aria-selected") === "true");
    await press("Enter");
    expect(viewMode.value).toBe("tables");
    await press("ArrowDown");
    await press("ArrowDown");
    expect(selected().map((row) => row.children[0].textContent)).toEqual(["t10"]);
    expect(table.getAttribute("aria-activedescendant")).toBe(selected()[0].id);
    await press("End");
    await press("ArrowDown");
    expect(selected()[0].children[0].textContent).toBe("t11");
    await press("Home");
    await press("ArrowUp");
    expect(selected()[0].children[0].textContent).toBe("t1");
    answer = () => jsonReply(500, { error: "no" });
    await press("Enter");
    expect([activeDocumentKey.value, viewMode.value]).toEqual(["pg:ventas:t1", "table"]);
  });

  it("the footer groups its counts as the locale does", async () => {
    writable(tableSummaries).value = Array.from({ length: 1234 }, (_, i) => summary(`t${i}`));
    writable(summariesLoaded).value = true;
    render(<OverviewFooter />);
    expect(footer()).toBe(`${formatCount(1234)} tablasDoble clic para abrir · clic para seleccionar`);
    act(() => setTableFilter("t12"));
    // t12, t120–t129 and t1200–t1233.
    expect(footer()).toContain(`45 de ${formatCount(1234)} tablas`);
    expect(formatCount(1234)).not.toBe("1234");
  });

  it("Refresh loads again and clears filter and selection; a failure keeps the rows", async () => {
    await openOverview();
    fireEvent.input(screen.getByPlaceholderText("Buscar tabla"), { target: { value: "t1" } });
    fireEvent.click(bodyRows()[0]);
    answer = () => jsonReply(500, {});
    fireEvent.click(screen.getByRole("button", { name: "Refresh" }));
    await settle();
    expect(errorToast.value).toBe("No se pudo cargar la vista de tablas.");
    expect((screen.getByPlaceholderText("Buscar tabla") as HTMLInputElement).value).toBe("");
    expect(bodyRows()).toHaveLength(14);
    expect(document.querySelector(".tables-overview-results tr.selected")).toBeNull();
  });

  it("a first load that fails says so in place of the rows and counts no tables; Refresh then shows them", async () => {
    answer = () => jsonReply(500, { error: "sin permiso" });
    await openOverview();
    expect(errorToast.value).toBe("sin permiso");
    const results = () => document.querySelector(".tables-overview-results")!.textContent;
    expect(results()).toBe("No se pudo cargar la vista de tablas.Pulsa Refresh para intentarlo de nuevo.");
    expect(footer()).toBe("Doble clic para abrir · clic para seleccionar");
    answer = () => jsonReply(200, { tables: fourteen });
    fireEvent.click(screen.getByRole("button", { name: "Refresh" }));
    await settle();
    expect([bodyRows().length, footer()]).toEqual([14, "14 tablasDoble clic para abrir · clic para seleccionar"]);
  });

  it("the Objects tab shows the overview again without loading and forgets the table shown", async () => {
    await openOverview();
    answer = () => jsonReply(500, {});
    fireEvent.dblClick(bodyRows()[0]);
    await settle();
    expect(tableRequest.value).not.toBeNull();
    const count = requests.length;
    fireEvent.click(screen.getByText("Objects"));
    await settle();
    expect([viewMode.value, tableRequest.value, requests.length]).toEqual(["tables", null, count]);
    // The query tab, then the Objects tab, then the table tab.
    expect(Array.from(document.querySelectorAll(".tabs .tab")).map((tab) => tab.classList[1])).toEqual([
      "query-tab",
      "objects-tab",
      "table-tab",
    ]);
  });
});
