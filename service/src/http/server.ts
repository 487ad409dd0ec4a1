import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import { DEFAULT_BODY_LIMIT, parseJsonBody, readBody } from "./body";
import { describeFailure, HttpError } from "./errors";
import {
  crossSiteRefused,
  hostAllowed,
  isJsonContentType,
  isNavigation,
  originAllowed,
  type GuardConfig,
} from "./guard";
import { fromServiceUser } from "../localUser";
import { sendError, sendJson, setCommonHeaders } from "./reply";
import { matchRoute, type Route, type Services } from "./router";
import { serveStatic } from "./staticFiles";

export interface ServerConfig extends GuardConfig {
  /** Folder of the UI build served at "/"; null serves nothing there. */
  distPath: string | null;
}

const REFUSED = "Solicitud rechazada por el servicio local.";

export function createServiceServer(config: ServerConfig, routes: readonly Route[], services: Services): Server {
  return createServer((req, res) => {
    const started = performance.now();
    const notes: string[] = [];
    res.on("finish", () => logRequest(req, res.statusCode, started, notes));
    handle(req, res, config, routes, services, notes).catch((error: unknown) => {
      const { status, message } = describeFailure(error);
      if (!res.headersSent) {
        if (status === 413) {
          // The rest of the body is discarded and the connection closed after the reply.
          res.setHeader("Connection", "close");
          req.resume();
        }
        sendError(res, status, message);
      } else {
        res.destroy();
      }
    });
  });
}

async function handle(
  req: IncomingMessage,
  res: ServerResponse,
  config: ServerConfig,
  routes: readonly Route[],
  services: Services,
  notes: string[],
): Promise<void> {
  const url = new URL(req.url ?? "/", "http://127.0.0.1");
  const found = url.pathname.startsWith("/api/") ? findRoute(routes, req.method ?? "", url.pathname) : null;
  const match = found instanceof HttpError ? null : found;
  const navigation = match?.route.navigation === true;
  setCommonHeaders(res);

  // The guard runs before anything else, preflights included, so a refused request has no effect.
  if (!hostAllowed(req, config) || !originAllowed(req, config)) return refuse(req, res);
  allowOrigin(req, res);
  if (!(await fromServiceUser(req.socket))) {
    // Another user's window, whose service found this one on the same port: its page may read
    // why it is refused (a refused preflight would leave it only "no service"). The refusal
    // itself is the same as any other: nothing runs.
    if (req.method === "OPTIONS") return answerPreflight(res);
    req.resume();
    return sendError(res, 403, otherUsersService(config.port));
  }
  if (req.method === "OPTIONS") return answerPreflight(res);
  if (crossSiteRefused(req, navigation) || (navigation && !isNavigation(req))) return refuse(req, res);

  if (!url.pathname.startsWith("/api/")) {
    if (req.method !== "GET" && req.method !== "HEAD") throw new HttpError(405, "Método no permitido para esta ruta.");
    return serveStatic(req, res, config.distPath, url.pathname, config.port);
  }
  if (found instanceof HttpError) throw found;
  if (match === null) throw new HttpError(404, "Ruta no encontrada.");
  const { route, params } = match;

  let body: Record<string, unknown> = {};
  if (route.body === "json") {
    if (!isJsonContentType(req)) return refuse(req, res);
    const parsed = parseJsonBody(await readBody(req, route.bodyLimit ?? DEFAULT_BODY_LIMIT));
    if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed)) {
      throw new HttpError(400, "El cuerpo de la solicitud debe ser un objeto JSON.");
    }
    body = parsed as Record<string, unknown>;
  }
  const reply = await route.handler({
    req,
    res,
    params,
    query: url.searchParams,
    body,
    services,
    note: (text) => notes.push(text),
  });
  if (reply !== undefined && !res.headersSent) sendJson(res, 200, reply);
}

/** Looks the route up early (its flags shape the guard); a miss is reported only after the guard. */
function findRoute(routes: readonly Route[], method: string, pathname: string) {
  try {
    return matchRoute(routes, method === "OPTIONS" ? "GET" : method, pathname);
  } catch (error) {
    if (error instanceof HttpError) return error;
    throw error;
  }
}

/** The text for a client of another user of the machine. */
function otherUsersService(port: number): string {
  return (
    `En el puerto ${port} responde el servicio de Tolvanex_DB de otro usuario de este equipo. ` +
    "Pídele que cierre su Tolvanex_DB, o abre el tuyo con otro puerto en la variable TOLVANEX_PORT."
  );
}

function allowOrigin(req: IncomingMessage, res: ServerResponse): void {
  const origin = req.headers.origin;
  if (origin === undefined) return;
  res.setHeader("Access-Control-Allow-Origin", origin);
  res.setHeader("Vary", "Origin");
}

function answerPreflight(res: ServerResponse): void {
  res.writeHead(204, {
    "Access-Control-Allow-Methods": "GET, POST, PUT, DELETE",
    "Access-Control-Allow-Headers": "Content-Type",
    "Access-Control-Max-Age": "600",
  });
  res.end();
}

function refuse(req: IncomingMessage, res: ServerResponse): void {
  // Whatever the client still sends is drained, never read.
  req.resume();
  sendError(res, 403, REFUSED);
}

/** One line for every change and every failure; successful reads (the session poll every
 *  few seconds, the UI's files) would only bury them. */
function logRequest(req: IncomingMessage, status: number, started: number, notes: string[]): void {
  if ((req.method === "GET" || req.method === "HEAD" || req.method === "OPTIONS") && status < 400) return;
  // Only the method, the path and the outcome: query strings and bodies may hold user data.
  const path = (req.url ?? "").split("?")[0];
  const ms = Math.round(performance.now() - started);
  const remarks = notes.length > 0 ? ` (${notes.join("; ")})` : "";
  console.log(`${new Date().toISOString()} ${req.method} ${path} ${status} ${ms}ms${remarks}`);
}
