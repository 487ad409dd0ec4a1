import type { EmptyReply } from "../../../contract/wire";
import { cleanAppState, isAppState } from "../appState";
import { MiB } from "./body";
import { HttpError } from "./errors";
import type { Route } from "./router";

export const appStateRoutes: Route[] = [
  {
    method: "GET",
    path: "/api/app-state",
    body: "none",
    handler: async ({ services }) => services.appState.get(),
  },
  {
    method: "PUT",
    path: "/api/app-state",
    body: "json",
    bodyLimit: 16 * MiB,
    handler: async ({ body, services, note }) => {
      if (!isAppState(body)) {
        throw new HttpError(400, "El documento de configuración debe tener las listas connections y queries.");
      }
      const { state, dropped } = cleanAppState(body);
      if (dropped > 0) note(`dropped ${dropped} entries without a text id`);
      await services.appState.put(state);
      return {} satisfies EmptyReply;
    },
  },
];
