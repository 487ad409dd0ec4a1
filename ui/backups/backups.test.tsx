import { act, cleanup, fireEvent, render, screen } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { connections, databasesByConnection } from "../connections/state";
import { fakeFetch, jsonReply, settle, type RecordedRequest } from "../service/fakeFetch";
import { expandedSections } from "../tree/state";
import type { ConnectionProfile } from "../workspace/records";
import { errorToast, resetWorkspace, successToast } from "../workspace/state";
import { writable } from "../workspace/testState";
import { BackupDialogs } from "./BackupDialogs";
import { BackupsSection } from "./BackupsSection";
import {
  CHECK_FAILED,
  createBackup,
  NO_LONGER_ACTIVE,
  NOT_ACTIVE,
  openBackupDialog,
  SERVICE_LOST,
  toggleBackupsSection,
} from "./backups";
import { backupInProgress, backupsByDatabase, backupTarget, openDeleteBackup, openRestore } from "./state";

const ventas: ConnectionProfile = {
  id: "pg",
  name: "Ventas",
  kind: "postgres",
  host: "db",
  port: 5432,
  status: "connected",
};
const local: ConnectionProfile = {
  id: "local",
  name: "Local",
  kind: "sqlite",
  path: "/datos/tienda.db",
  status: "connected",
};
const file = { name: "tienda-2024-05-01_10-00-00.sql", size: 1572864 };
const sessions = (ids: string[]) => jsonReply(200, { connectionIds: ids });
const lines = (...events: object[]) =>
  new Response(events.map((e) => `${JSON.stringify(e)}\n`).join(""), { status: 200 });
const status = (id: string) => connections.value.find((p) => p.id === id)?.status;

/** Answers by path: the session list, the stream, the backups list. */
function service(answers: { sessions?: Response | Error; stream?: Response | Error; list?: Response }) {
  return fakeFetch((request: RecordedRequest) => {
    const pick = request.url.endsWith("/api/sessions")
      ? answers.sessions
      : request.method === "POST"
        ? answers.stream
        : answers.list;
    if (pick instanceof Error) throw pick;
    return (pick ?? jsonReply(500, {})).clone();
  });
}

beforeEach(() => {
  localStorage.clear();
  resetWorkspace();
  writable(connections).value = [ventas, local];
  writable(databasesByConnection).value = { pg: ["tienda"], local: ["main"] };
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe("createBackup", () => {
  const progress = () => vi.fn();

  it("reports progress, puts the new file first in a loaded list, opens the section and says so", async () => {
    writable(backupsByDatabase).value = { "pg:tienda": [{ name: "vieja.sql", size: 1 }] };
    const { requests } = service({
      sessions: sessions(["pg"]),
      stream: lines(
        { type: "progress", progress: "42", message: "Respaldando tabla a…" },
        { type: "progress" },
        { type: "complete", backup: file },
      ),
    });
    const onProgress = progress();
    const pending = createBackup(ventas, "tienda", new AbortController().signal, onProgress);
    expect(backupInProgress.value).toBe("pg:tienda");
    expect(await pending).toBe(true);
    expect(onProgress.mock.calls).toEqual([
      [42, "Respaldando tabla a…"],
      [0, "Generando backup…"],
      [100, "Backup completado"],
    ]);
    expect(backupsByDatabase.value["pg:tienda"]).toEqual([file, { name: "vieja.sql", size: 1 }]);
    expect(expandedSections.value).toEqual(["pg:tienda:backups"]);
    expect(successToast.value).toBe("Backup realizado");
    expect(backupInProgress.value).toBeNull();
    expect(requests.map((r) => [r.method, r.url.replace(/^.*\/api/, "")])).toEqual([
      ["GET", "/sessions"],
      ["POST", "/connections/pg/databases/tienda/backups"],
    ]);
  });

  it.each([
    ["a session that ended", { sessions: sessions(["otro"]) }, NO_LONGER_ACTIVE, "disconnected"],
    [
      "an error line",
      { sessions: sessions(["pg"]), stream: lines({ type: "error", error: "permiso denegado" }) },
      "permiso denegado",
      "connected",
    ],
    [
      "a refusal",
      { sessions: sessions(["pg"]), stream: jsonReply(404, {}) },
      "No se pudo crear el backup.",
      "connected",
    ],
    [
      "a stream without its complete line",
      { sessions: sessions(["pg"]), stream: lines({ type: "progress", progress: 5 }) },
      "El backup terminó sin generar un archivo.",
      "connected",
    ],
    ["no service", { sessions: new TypeError("Failed to fetch") }, SERVICE_LOST, "connected"],
  ] as const)("fails on %s with its message", async (_case, answers, message, after) => {
    service(answers);
    expect(await createBackup(ventas, "tienda", new AbortController().signal, progress())).toBe(false);
    expect(errorToast.value).toBe(message);
    expect(status("pg")).toBe(after);
    expect(backupInProgress.value).toBeNull();
  });

  it("shows nothing when stopped", async () => {
    service({ sessions: sessions(["pg"]), stream: lines({ type: "progress", progress: 5 }) });
    const stop = new AbortController();
    stop.abort();
    expect(await createBackup(ventas, "tienda", stop.signal, progress())).toBe(false);
    expect(errorToast.value).toBe("");
  });
});

describe("openBackupDialog and the Backups section", () => {
  it.each([
    ["a live session", sessions(["pg"]), "", "connected", true],
    ["no live session", sessions([]), NOT_ACTIVE, "disconnected", false],
    ["no service", new TypeError("Failed to fetch"), CHECK_FAILED, "connected", false],
  ] as const)("opens the dialog only with %s", async (_case, answer, message, after, opened) => {
    service({ sessions: answer });
    await openBackupDialog({ profile: ventas, database: "tienda" });
    expect([errorToast.value, status("pg"), backupTarget.value !== null]).toEqual([message, after, opened]);
  });

  it("loads the list on the first opening only, and shows sizes, rows and the empty text", async () => {
    const { requests } = service({ list: jsonReply(200, { backups: [file] }) });
    render(<BackupsSection profile={ventas} database="tienda" />);
    await act(() => toggleBackupsSection({ profile: ventas, database: "tienda" }));
    expect(screen.getByTitle(`Descargar ${file.name} · 1.50 MB`)).toBeTruthy();
    await act(() => toggleBackupsSection({ profile: ventas, database: "tienda" }));
    await act(() => toggleBackupsSection({ profile: ventas, database: "tienda" }));
    expect(requests).toHaveLength(1);
    await act(() => {
      writable(backupsByDatabase).value = { "pg:tienda": [] };
    });
    expect(screen.getByText("Sin backups")).toBeTruthy();
  });

  it("a double-click on a backup row downloads its file once", async () => {
    const navigations = vi.fn();
    const location = {
      set href(address: string) {
        navigations(address);
      },
    };
    vi.spyOn(window, "location", "get").mockReturnValue(location as unknown as Location);
    writable(backupsByDatabase).value = { "pg:tienda": [file] };
    writable(expandedSections).value = ["pg:tienda:backups"];
    render(<BackupsSection profile={ventas} database="tienda" />);
    const row = screen.getByTitle(`Descargar ${file.name} · 1.50 MB`);
    fireEvent.click(row, { detail: 1 });
    fireEvent.click(row, { detail: 2 });
    expect(navigations.mock.calls).toEqual([
      [`http://127.0.0.1:8791/api/connections/pg/databases/tienda/backups/${file.name}`],
    ]);
  });

  it("a first list answered after a backup was written keeps the new backup", async () => {
    let answerFirst!: () => void;
    let lists = 0;
    fakeFetch(async (request: RecordedRequest) => {
      if (request.url.endsWith("/api/sessions")) return sessions(["pg"]);
      if (request.method === "POST") return lines({ type: "complete", backup: file });
      if (++lists > 1) return jsonReply(200, { backups: [file] });
      await new Promise<void>((resolve) => (answerFirst = resolve));
      return jsonReply(200, { backups: [] });
    });
    const opening = toggleBackupsSection({ profile: ventas, database: "tienda" });
    expect(await createBackup(ventas, "tienda", new AbortController().signal, vi.fn())).toBe(true);
    answerFirst();
    await opening;
    expect(backupsByDatabase.value["pg:tienda"]).toEqual([file]);
  });

  it("keeps the section open and empty when the list cannot be loaded", async () => {
    service({ list: jsonReply(500, {}) });
    render(<BackupsSection profile={ventas} database="tienda" />);
    await act(() => toggleBackupsSection({ profile: ventas, database: "tienda" }));
    expect(errorToast.value).toBe("No se pudieron cargar los backups.");
    expect(expandedSections.value).toEqual(["pg:tienda:backups"]);
    expect(screen.queryByText("Sin backups")).toBeNull();
  });
});

describe("the backup dialog", () => {
  it("shows the rounded percentage, then Stop leaves it stopped with Reintentar and no toast", async () => {
    let push!: (event: object) => void;
    // Like a real fetch, the abort signal errors the body being read.
    fakeFetch((request) => {
      if (request.url.endsWith("/api/sessions")) return sessions(["pg"]);
      const body = new ReadableStream<Uint8Array>({
        start(controller) {
          push = (event) => controller.enqueue(new TextEncoder().encode(`${JSON.stringify(event)}\n`));
          request.init.signal?.addEventListener("abort", () =>
            controller.error(new DOMException("detenido", "AbortError")),
          );
        },
      });
      return new Response(body, { status: 200 });
    });
    await openBackupDialog({ profile: ventas, database: "tienda" });
    render(<BackupDialogs />);
    fireEvent.click(screen.getByRole("button", { name: "Crear Backup" }));
    await act(settle);
    for (const [value, shown] of [
      [12.4, "12%"],
      [12.6, "13%"],
      [130, "100%"],
    ] as const) {
      await act(async () => {
        push({ type: "progress", progress: value, message: "Respaldando…" });
        await settle();
      });
      expect(screen.getByText(shown)).toBeTruthy();
      expect(screen.getByRole("progressbar", { name: "Avance del backup" }).getAttribute("aria-valuenow")).toBe(
        shown.slice(0, -1),
      );
    }
    fireEvent.click(screen.getByRole("button", { name: "Stop" }));
    await act(settle);
    expect(screen.getByText("Backup detenido. No se conservó ningún archivo incompleto.")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Reintentar" })).toBeTruthy();
    expect(errorToast.value).toBe("");
    expect(backupInProgress.value).toBeNull();
  });
});

describe("a double-click or a double Enter on the backup and restore dialogs' buttons", () => {
  /** A stream that stays open until aborted, like a long backup or restore. */
  function longStreams() {
    return fakeFetch((request) => {
      if (request.url.endsWith("/api/sessions")) return sessions(["pg"]);
      const body = new ReadableStream<Uint8Array>({
        start(controller) {
          request.init.signal?.addEventListener("abort", () =>
            controller.error(new DOMException("detenido", "AbortError")),
          );
        },
      });
      return new Response(body, { status: 200 });
    }).requests;
  }
  /** The two clicks of a double-click, the page drawn again between them as in the browser. */
  async function doubleClick(name: string) {
    const button = screen.getByRole("button", { name });
    fireEvent.click(button, { detail: 1 });
    await act(settle);
    fireEvent.click(button, { detail: 2 });
    await act(settle);
  }
  /** Enter pressed twice on the button: each press clicks what has the focus then, with no count. */
  async function doubleEnter(name: string) {
    screen.getByRole("button", { name }).focus();
    for (const _press of [1, 2]) {
      fireEvent.click(document.activeElement!, { detail: 0 });
      await act(settle);
    }
  }
  const streams = (requests: RecordedRequest[]) => requests.filter((request) => request.method === "POST").length;

  it.each([
    ["a double-click", doubleClick],
    ["a double Enter", doubleEnter],
  ])(
    "%s on Crear Backup starts the backup without stopping it; on Stop stops it without starting again",
    async (_press, twice) => {
      const requests = longStreams();
      await openBackupDialog({ profile: ventas, database: "tienda" });
      render(<BackupDialogs />);
      await twice("Crear Backup");
      expect([
        screen.queryByRole("button", { name: "Stop" }) !== null,
        backupInProgress.value,
        streams(requests),
      ]).toEqual([true, "pg:tienda", 1]);
      await twice("Stop");
      expect([
        screen.queryByRole("button", { name: "Reintentar" }) !== null,
        backupInProgress.value,
        streams(requests),
      ]).toEqual([true, null, 1]);
      // The focus stays in the dialog, on its box.
      expect(document.activeElement).toBe(screen.getByRole("dialog"));
    },
  );

  it.each([
    ["a double-click", doubleClick],
    ["a double Enter", doubleEnter],
  ])(
    "%s on Restaurar starts the restore without stopping it; on Stop stops it without starting again",
    async (_press, twice) => {
      const requests = longStreams();
      openRestore({ profile: ventas, database: "tienda", backup: file });
      render(<BackupDialogs />);
      await twice("Restaurar");
      expect([screen.queryByRole("button", { name: "Stop" }) !== null, streams(requests)]).toEqual([true, 1]);
      await twice("Stop");
      expect([screen.queryByRole("button", { name: "Reintentar" }) !== null, streams(requests)]).toEqual([true, 1]);
    },
  );
});

describe("the restore dialog", () => {
  it("offers {database}_restaurada and restores into the name typed, adding the database to the tree", async () => {
    const { requests } = service({ stream: lines({ type: "complete", restored: { database: "copia" } }) });
    openRestore({ profile: ventas, database: "tienda", backup: file });
    render(<BackupDialogs />);
    const input = screen.getByDisplayValue("tienda_restaurada");
    fireEvent.input(input, { target: { value: "copia" } });
    fireEvent.click(screen.getByRole("button", { name: "Restaurar" }));
    await act(settle);
    expect(JSON.parse(requests[0]!.body!)).toEqual({ target: "copia" });
    expect(requests[0]!.url).toMatch(
      /\/connections\/pg\/databases\/tienda\/backups\/tienda-2024-05-01_10-00-00\.sql\/restore$/,
    );
    expect(databasesByConnection.value.pg).toEqual(["tienda", "copia"]);
    expect(successToast.value).toBe("Backup restaurado en copia");
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("offers the restored SQLite file as a new profile", async () => {
    service({
      stream: lines({ type: "complete", restored: { database: "main", path: "/datos/tienda_restaurada.db" } }),
    });
    openRestore({ profile: local, database: "main", backup: { name: "main.sqlite", size: 10 } });
    render(<BackupDialogs />);
    expect(screen.getByDisplayValue("tienda_restaurada.db")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Restaurar" }));
    await act(settle);
    fireEvent.click(screen.getByRole("button", { name: "Agregar conexión" }));
    expect(connections.value.at(-1)).toMatchObject({
      name: "Local (restaurada)",
      kind: "sqlite",
      path: "/datos/tienda_restaurada.db",
      status: "disconnected",
    });
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it.each([
    ["a refusal, which keeps the file listed", jsonReply(409, { error: "ocupado" }), "ocupado", [file]],
    // Removed outside the app: a row kept would fail the same way at every try.
    [
      "a file already gone, which leaves the list",
      jsonReply(404, { error: "El backup no existe." }),
      "El backup no existe.",
      [],
    ],
  ])("the delete dialog closes in both outcomes and shows %s", async (_case, reply, message, left) => {
    writable(backupsByDatabase).value = { "pg:tienda": [file] };
    service({ list: reply });
    openDeleteBackup({ profile: ventas, database: "tienda", backup: file });
    render(<BackupDialogs />);
    expect(
      screen.getByText(
        `¿Quieres eliminar “${file.name}” de la base tienda? El archivo dejará de estar disponible para restauración.`,
      ),
    ).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Eliminar Backup" }));
    await act(settle);
    expect(errorToast.value).toBe(message);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(backupsByDatabase.value["pg:tienda"]).toEqual(left);
  });
});
