import type { IncomingMessage, ServerResponse } from "node:http";
import type { AppStateStore } from "../appState";
import type { Secrets } from "../secrets";
import type { Sessions } from "../sessions";
import { HttpError } from "./errors";

/** What the handlers share: one instance of each, made by the entry. */
export interface Services {
  sessions: Sessions;
  secrets: Secrets;
  appState: AppStateStore;
  /** The service's private folder (app state, backups, known hosts). */
  dataDir: string;
}

export interface RouteContext {
  req: IncomingMessage;
  res: ServerResponse;
  /** Path parameters, percent-decoded once. */
  params: Record<string, string>;
  query: URLSearchParams;
  /** The parsed JSON object of a route with `body: "json"`, else an empty object. */
  body: Record<string, unknown>;
  services: Services;
  /** Adds a remark to the request's log line (never user data). */
  note(text: string): void;
}

export interface Route {
  method: "GET" | "POST" | "PUT" | "DELETE";
  /** Segments starting with ":" are parameters: "/api/connections/:id/query". */
  path: string;
  /** "json": the request must carry a JSON object with Content-Type application/json. */
  body: "json" | "none";
  /** Largest accepted body in bytes (a default applies when absent). */
  bodyLimit?: number;
  /** Reached by navigating the window (a download): admitted from another site without an
   *  Origin, and refused to anything but a navigation. */
  navigation?: boolean;
  /** Resolves to the reply object (sent as JSON with status 200), or to nothing when the
   *  handler has written the reply itself (a stream or a file). */
  // biome-ignore lint/suspicious/noConfusingVoidType: a handler that writes its own reply returns nothing
  handler(ctx: RouteContext): Promise<object | void>;
}

export interface RouteMatch {
  route: Route;
  params: Record<string, string>;
}

export function matchRoute(routes: readonly Route[], method: string, pathname: string): RouteMatch {
  const segments = pathname.split("/").slice(1);
  let pathMatched = false;
  for (const route of routes) {
    const params = matchPath(route.path, segments);
    if (!params) continue;
    if (route.method === method) return { route, params };
    pathMatched = true;
  }
  if (pathMatched) throw new HttpError(405, "Método no permitido para esta ruta.");
  throw new HttpError(404, "Ruta no encontrada.");
}

function matchPath(template: string, segments: string[]): Record<string, string> | null {
  const parts = template.split("/").slice(1);
  if (parts.length !== segments.length) return null;
  const params: Record<string, string> = {};
  for (let i = 0; i < parts.length; i++) {
    if (parts[i].startsWith(":")) {
      if (segments[i] === "") return null;
      params[parts[i].slice(1)] = decodeSegment(segments[i]);
    } else if (parts[i] !== segments[i]) {
      return null;
    }
  }
  return params;
}

function decodeSegment(segment: string): string {
  try {
    return decodeURIComponent(segment);
  } catch {
    throw new HttpError(400, "La ruta contiene una codificación no válida.");
  }
}
