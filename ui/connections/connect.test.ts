import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeFetch, jsonReply, settle } from "../service/fakeFetch";
import type { ConnectionProfile } from "../workspace/records";
import { errorToast, resetWorkspace, selectedConnectionId, warningToast } from "../workspace/state";
import { connections, connectTarget, databasesByConnection, expandedConnectionIds, openConnectDialog } from "./state";
import { writable } from "../workspace/testState";
import { platformTexts } from "../workspace/platform";
import { autoConnect, clickConnection, CONNECT_FAILED, connectProfile } from "./connect";
import { deleteConnection } from "./profileActions";

const ventas: ConnectionProfile = {
  id: "pg",
  name: "Ventas",
  kind: "postgres",
  host: "db",
  port: 5432,
  username: "ana",
  status: "disconnected",
};
const local: ConnectionProfile = {
  id: "local",
  name: "SQLite local",
  kind: "sqlite",
  path: "~/datos.db",
  status: "disconnected",
};

const status = (id: string) => connections.value.find((p) => p.id === id)?.status;

beforeEach(() => {
  localStorage.clear();
  resetWorkspace();
  writable(connections).value = [local, ventas];
  writable(selectedConnectionId).value = "local";
});
afterEach(() => vi.unstubAllGlobals());

describe("connectProfile", () => {
  it("sends the whole profile with the password, then marks it connected, lists and expands it", async () => {
    const { requests } = fakeFetch(jsonReply(200, { databases: ["tienda", "crm"] }));
    openConnectDialog(ventas);
    await connectProfile(ventas, "secreta", true);

    expect(JSON.parse(requests[0]!.body!)).toEqual({ ...ventas, password: "secreta", savePassword: true });
    expect(status("pg")).toBe("connected");
    expect(databasesByConnection.value).toEqual({ pg: ["tienda", "crm"] });
    expect(expandedConnectionIds.value).toEqual(["pg"]);
    expect(connectTarget.value).toBeNull();
    expect(selectedConnectionId.value).toBe("local");
  });

  it("shows the service's warning when the session opened but the password was not stored", async () => {
    const warning =
      "Conexión abierta, pero la contraseña no se guardó: no se pudo acceder al almacén de contraseñas del sistema.";
    fakeFetch(jsonReply(200, { databases: ["tienda"], warning }));
    openConnectDialog(ventas);
    await connectProfile(ventas, "secreta", true);
    expect(status("pg")).toBe("connected");
    expect(connectTarget.value).toBeNull();
    expect(warningToast.value).toBe(warning);
    expect(errorToast.value).toBe("");
  });

  it("connecting again replaces the databases; the profile list and the expansion stay as they are", async () => {
    fakeFetch(jsonReply(200, { databases: ["nueva"] }));
    const connected = { ...ventas, status: "connected" as const };
    writable(connections).value = [local, connected];
    const list = connections.value;
    writable(databasesByConnection).value = { pg: ["vieja"] };
    writable(expandedConnectionIds).value = ["pg"];
    await connectProfile(connected, "", false);
    expect(databasesByConnection.value).toEqual({ pg: ["nueva"] });
    expect(expandedConnectionIds.value).toEqual(["pg"]);
    // An unchanged list is not replaced, so it is not written and sent again.
    expect(connections.value).toBe(list);
  });

  it.each<[string, Response | Error, string]>([
    ["no service", new TypeError("Failed to fetch"), platformTexts.serviceNotFound],
    [
      "refused with a text",
      jsonReply(502, { error: 'password authentication failed for user "ana"' }),
      'password authentication failed for user "ana"',
    ],
    ["refused without a text", jsonReply(500, {}), CONNECT_FAILED],
  ])("%s: fails with its text and changes nothing", async (_case, answer, message) => {
    fakeFetch(answer);
    writable(databasesByConnection).value = { pg: ["tienda"] };
    openConnectDialog(ventas);
    await expect(connectProfile(ventas, "", false)).rejects.toThrow(message);
    expect(status("pg")).toBe("disconnected");
    expect(databasesByConnection.value).toEqual({ pg: ["tienda"] });
    expect(expandedConnectionIds.value).toEqual([]);
    expect(connectTarget.value).toBe(ventas);
  });

  it("a reply for a profile deleted meanwhile keeps it deleted, but stores its databases; the service forgets it again", async () => {
    const { requests } = fakeFetch((request) => {
      if (request.method === "POST") deleteConnection(ventas);
      return jsonReply(200, { databases: ["tienda"] });
    });
    await connectProfile(ventas, "secreta", true);
    expect(connections.value).toEqual([local]);
    expect(databasesByConnection.value).toEqual({ pg: ["tienda"] });
    // The first forget came before the session and the password it opened and stored.
    expect(requests.map((request) => `${request.method} ${new URL(request.url).pathname}`)).toEqual([
      "POST /api/connect",
      "DELETE /api/connections/pg",
      "DELETE /api/connections/pg",
    ]);
  });
});

describe("autoConnect and the click rule", () => {
  it("a click on a disconnected row connects with the stored password, without selecting it", async () => {
    const { requests } = fakeFetch(jsonReply(200, { databases: ["tienda"] }));
    clickConnection(ventas);
    await settle();
    expect(JSON.parse(requests[0]!.body!)).toMatchObject({ password: "", savePassword: false });
    expect(status("pg")).toBe("connected");
    expect(expandedConnectionIds.value).toEqual(["pg"]);
    expect(selectedConnectionId.value).toBe("local");
    expect(connectTarget.value).toBeNull();
  });

  it.each<[string, Response | Error, string]>([
    ["refused", jsonReply(401, { error: "Access denied for user 'ana'" }), "Access denied for user 'ana'"],
    ["no service", new TypeError("Failed to fetch"), platformTexts.serviceNotFound],
  ])("%s: the toast tells why and the connect dialog opens", async (_case, answer, message) => {
    fakeFetch(answer);
    await autoConnect(ventas);
    expect(errorToast.value).toBe(message);
    expect(connectTarget.value).toBe(ventas);
  });

  it("a double-click on a disconnected row connects once; a click after that connect has failed tries again", async () => {
    let answer!: (response: Response) => void;
    const { requests } = fakeFetch(() => new Promise<Response>((resolve) => (answer = resolve)));
    clickConnection(ventas);
    clickConnection(ventas);
    await settle();
    expect(requests).toHaveLength(1);
    answer(jsonReply(401, { error: "Access denied for user 'ana'" }));
    await settle();
    clickConnection(ventas);
    await settle();
    expect(requests).toHaveLength(2);
  });

  it("a connected profile only expands, without a request", async () => {
    const { requests } = fakeFetch(jsonReply(200, {}));
    await autoConnect({ ...ventas, status: "connected" });
    expect(requests).toEqual([]);
    expect(expandedConnectionIds.value).toEqual(["pg"]);
  });

  it("a click on a connected row selects it and folds or unfolds it, without refetching", () => {
    const { requests } = fakeFetch(jsonReply(200, {}));
    const connected = { ...ventas, status: "connected" as const };
    clickConnection(connected);
    expect(expandedConnectionIds.value).toEqual(["pg"]);
    expect(selectedConnectionId.value).toBe("pg");
    clickConnection(connected);
    expect(expandedConnectionIds.value).toEqual([]);
    expect(requests).toEqual([]);
  });
});
