import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeFetch, jsonReply, settle } from "../service/fakeFetch";
import { resetWorkspace } from "../workspace/state";
import {
  columnsByDatabase,
  loadColumns,
  loadingTableLists,
  loadTableNames,
  readTableNames,
  rereadSchema,
  storeTableNames,
  tablesByDatabase,
} from "./state";

/** Each request waits for the test; `answer(i, body)` answers the i-th one. */
let answer: (index: number, body: object) => Promise<void>;

beforeEach(() => {
  resetWorkspace();
  const held: Array<(response: Response) => void> = [];
  fakeFetch(() => new Promise<Response>((resolve) => held.push(resolve)));
  answer = async (index, body) => {
    held[index](jsonReply(200, body));
    await settle();
  };
});
afterEach(() => vi.unstubAllGlobals());

const names = () => tablesByDatabase.value["pg:tienda"];
const tables = (...list: string[]) => ({ tables: list.map((name) => ({ name })) });

describe("reads of one list answered out of order", () => {
  it("an older list of table names arriving last is dropped, and the list stays loading until the newest answers", async () => {
    void loadTableNames("pg", "tienda");
    const refresh = readTableNames("pg", "tienda");
    await answer(0, tables("clientes", "borrada"));
    expect([names(), loadingTableLists.value]).toEqual([undefined, ["pg:tienda"]]);
    await answer(1, tables("clientes"));
    await refresh;
    expect([names(), loadingTableLists.value]).toEqual([["clientes"], []]);

    void readTableNames("pg", "tienda");
    void readTableNames("pg", "tienda");
    await answer(3, tables("clientes", "nueva"));
    await answer(2, tables("clientes"));
    expect(names()).toEqual(["clientes", "nueva"]);
  });

  it("a list stored by the overview is not replaced by a read begun before it", async () => {
    void readTableNames("pg", "tienda");
    storeTableNames("pg", "tienda", ["clientes", "nueva"]);
    expect(loadingTableLists.value).toEqual([]);
    await answer(0, tables("clientes"));
    expect(names()).toEqual(["clientes", "nueva"]);
  });

  it("of two rereads after runs, the older column map arriving last is dropped", async () => {
    const column = (name: string) => [{ name, type: "text" }];
    void loadColumns("pg", "tienda");
    await answer(0, { schema: { clientes: column("nombre") } });
    rereadSchema("pg", "tienda");
    rereadSchema("pg", "tienda");
    await answer(2, { schema: { clientes: column("apellido") } });
    await answer(1, { schema: { clientes: column("nombre") } });
    expect(columnsByDatabase.value["pg:tienda"]).toEqual({ clientes: column("apellido") });
  });
});
