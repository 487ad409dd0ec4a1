import { beforeEach, describe, expect, it } from "vitest";
import { connections } from "../connections/state";
import { jsonReply, settle } from "../service/fakeFetch";
import { activeDocumentKey, errorToast, successToast } from "../workspace/state";
import { writable } from "../workspace/testState";
import { addRecord, deleteQuestion, deleteRecord, editTableData, recordToDelete, saveEdits } from "./editing";
import {
  addRecordOpen,
  changePage,
  editCell,
  editMode,
  enterEditMode,
  modifiedCells,
  NO_PRIMARY_KEY,
  openAddRecord,
  openTable,
  savingEdits,
  selectedRecordIndex,
  tableRequest,
} from "./state";
import { rowsReply, tableService, tienda } from "./testTables";

const service = tableService();
const sent = service.sent;
const bodies = () => service.requests.filter((r) => r.body !== undefined).map((r) => JSON.parse(r.body!));

beforeEach(() => {
  writable(connections).value = [tienda];
});

describe("record editing", () => {
  beforeEach(async () => {
    service.answer = (request, url) => {
      if (request.method === "GET") return jsonReply(200, rowsReply(url, 3, ["id"]));
      return jsonReply(200, {});
    };
    await openTable(tienda, "tienda", "clientes");
    service.requests.length = 0;
  });

  it("a page without primary keys refuses edit mode", async () => {
    service.answer = (_, url) => jsonReply(200, rowsReply(url, 3, []));
    await openTable(tienda, "tienda", "log");
    enterEditMode();
    expect([editMode.value, errorToast.value]).toEqual([false, NO_PRIMARY_KEY]);
  });

  it("saves one update per row, in the order rows were first edited, then reloads", async () => {
    enterEditMode();
    editCell(2, 1, "Eva");
    editCell(0, 1, "Ana");
    editCell(2, 1, "Eva María");
    await saveEdits();
    expect(sent()).toEqual([
      "PUT /api/connections/pg/databases/tienda/tables/clientes/rows",
      "PUT /api/connections/pg/databases/tienda/tables/clientes/rows",
      "GET /api/connections/pg/databases/tienda/tables/clientes/rows?page=1&pageSize=100",
    ]);
    expect(bodies()).toEqual([
      { keys: { id: 3 }, changes: { name: "Eva María" } },
      { keys: { id: 1 }, changes: { name: "Ana" } },
    ]);
    expect([editMode.value, modifiedCells.value, savingEdits.value]).toEqual([false, {}, false]);
  });

  it("a refused row stops the save and leaves every edit on screen, never a success", async () => {
    service.answer = (request) =>
      request.method === "PUT" && JSON.parse(request.body!).keys.id === 2
        ? jsonReply(409, { error: "La fila ya no existe o no es única: no se guardó." })
        : jsonReply(200, {});
    enterEditMode();
    editCell(0, 1, "uno");
    editCell(1, 1, "dos");
    editCell(2, 1, "tres");
    const edits = modifiedCells.value;
    await saveEdits();
    expect(sent()).toEqual([
      "PUT /api/connections/pg/databases/tienda/tables/clientes/rows",
      "PUT /api/connections/pg/databases/tienda/tables/clientes/rows",
    ]);
    expect(errorToast.value).toBe("La fila ya no existe o no es única: no se guardó.");
    expect([editMode.value, modifiedCells.value, savingEdits.value, successToast.value]).toEqual([
      true,
      edits,
      false,
      "",
    ]);
  });

  it("paging discards unsaved edits when the new page arrives; edit mode stays", async () => {
    enterEditMode();
    editCell(0, 1, "x");
    await changePage(1);
    expect([editMode.value, modifiedCells.value]).toEqual([true, {}]);
  });

  it.each([
    [
      "a save",
      () => {
        enterEditMode();
        editCell(0, 1, "Ana");
        return saveEdits();
      },
    ],
    [
      "an added record",
      () => {
        openAddRecord();
        return addRecord({ name: "Nuevo" });
      },
    ],
    [
      "a delete",
      () => {
        writable(selectedRecordIndex).value = 0;
        return deleteRecord(recordToDelete()!);
      },
    ],
  ])("%s answered after the user moved on brings nothing back", async (_, write) => {
    let answerWrite!: () => void;
    service.answer = async (request, url) => {
      if (request.method !== "GET") await new Promise<void>((resolve) => (answerWrite = resolve));
      return jsonReply(200, rowsReply(url, 300, ["id"]));
    };
    await openTable(tienda, "tienda", "clientes");
    const writing = write();
    // Another page of the table, then another table with a row selected.
    await changePage(2);
    await openTable(tienda, "tienda", "pedidos");
    writable(selectedRecordIndex).value = 1;
    service.requests.length = 0;
    answerWrite();
    await writing;
    expect(sent()).toEqual([]);
    expect([activeDocumentKey.value, selectedRecordIndex.value]).toEqual(["pg:tienda:pedidos", 1]);
    // The write is done: its dialog does not stay open to add the record again.
    expect(addRecordOpen.value).toBeNull();
  });

  it('"Editar datos" answered after another table was opened leaves that table out of edit mode', async () => {
    let answerFirst!: () => void;
    service.answer = async (_, url) => {
      if (url.pathname.includes("/inventario/")) await new Promise<void>((resolve) => (answerFirst = resolve));
      return jsonReply(200, rowsReply(url, 3, ["id"]));
    };
    const editing = editTableData(tienda, "tienda", "inventario");
    await openTable(tienda, "tienda", "pedidos");
    answerFirst();
    await editing;
    expect([activeDocumentKey.value, editMode.value]).toEqual(["pg:tienda:pedidos", false]);
  });

  it("a save answered after a page change leaves the new page and its edits alone", async () => {
    let answerWrite!: () => void;
    service.answer = async (request, url) => {
      if (request.method === "PUT") await new Promise<void>((resolve) => (answerWrite = resolve));
      return jsonReply(200, rowsReply(url, 300, ["id"]));
    };
    await openTable(tienda, "tienda", "clientes");
    enterEditMode();
    editCell(0, 1, "Ana");
    const saving = saveEdits();
    await changePage(2);
    editCell(1, 1, "Bea");
    service.requests.length = 0;
    answerWrite();
    await saving;
    expect(sent()).toEqual([]);
    expect([tableRequest.value?.page, editMode.value, modifiedCells.value]).toEqual([2, true, { "1:1": "Bea" }]);
  });

  it("adds a record, then reloads; a refusal is the dialog's text", async () => {
    await addRecord({ name: "Nuevo" });
    expect(sent().slice(0, 2)).toEqual([
      "POST /api/connections/pg/databases/tienda/tables/clientes/rows",
      "GET /api/connections/pg/databases/tienda/tables/clientes/rows?page=1&pageSize=100",
    ]);
    expect(bodies()).toEqual([{ values: { name: "Nuevo" } }]);
    expect(successToast.value).toBe("Registro agregado");

    service.answer = () => jsonReply(400, {});
    await expect(addRecord({})).rejects.toThrow("No se pudo agregar el registro.");
  });

  it("deletes the selected row by its key, which the question names", async () => {
    writable(selectedRecordIndex).value = 1;
    const record = recordToDelete()!;
    expect(deleteQuestion(record)).toBe(
      '¿Eliminar el registro seleccionado de clientes?\n\nClave: {"id":2}\n\nEsta acción no se puede deshacer.',
    );
    await deleteRecord(record);
    expect(sent()[0]).toBe("DELETE /api/connections/pg/databases/tienda/tables/clientes/rows");
    expect(bodies()).toEqual([{ keys: { id: 2 } }]);
    expect([selectedRecordIndex.value, successToast.value]).toEqual([null, "Registro eliminado"]);
    await settle();
  });

  it.each<[string, number | null, () => unknown]>([
    ["no row is selected", null, () => {}],
    [
      "the page has no keys",
      0,
      () => {
        service.answer = (_, url) => jsonReply(200, rowsReply(url, 3, []));
        return openTable(tienda, "tienda", "log");
      },
    ],
    ["the table's profile was deleted", 0, () => (writable(connections).value = [])],
  ])("nothing can be deleted when %s", async (_, selected, setUp) => {
    await setUp();
    writable(selectedRecordIndex).value = selected;
    expect(recordToDelete()).toBeNull();
    // With a row selected, only the first case has one to delete.
    writable(selectedRecordIndex).value = 1;
    expect(recordToDelete() === null).toBe(selected !== null);
  });

  it("a refused delete keeps the row selected and says why", async () => {
    writable(selectedRecordIndex).value = 0;
    service.answer = () => jsonReply(500, {});
    await deleteRecord(recordToDelete()!);
    expect([selectedRecordIndex.value, errorToast.value]).toEqual([0, "No se pudo eliminar el registro."]);
  });
});
