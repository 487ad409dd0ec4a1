import type { IncomingMessage } from "node:http";

export interface GuardConfig {
  port: number;
  /** Admits the Vite dev server's origin as well. */
  dev: boolean;
}

function admittedOrigins(config: GuardConfig): string[] {
  const origins = ["tolvanex://localhost", `http://127.0.0.1:${config.port}`, `http://localhost:${config.port}`];
  if (config.dev) origins.push("http://127.0.0.1:5173");
  return origins;
}

/** Only a loopback name with our port: anything else is a rebound DNS name or a proxy. */
export function hostAllowed(req: IncomingMessage, config: GuardConfig): boolean {
  const host = req.headers.host;
  return host === `127.0.0.1:${config.port}` || host === `localhost:${config.port}`;
}

/** An absent Origin is allowed here; the exact comparison refuses prefixes, look-alikes and "null". */
export function originAllowed(req: IncomingMessage, config: GuardConfig): boolean {
  const origin = req.headers.origin;
  return origin === undefined || admittedOrigins(config).includes(origin);
}

/** A request from another site without an Origin header (a navigation, an image, a form GET)
 *  is refused unless the route is meant to be navigated to. */
export function crossSiteRefused(req: IncomingMessage, navigationAllowed: boolean): boolean {
  return req.headers.origin === undefined && req.headers["sec-fetch-site"] === "cross-site" && !navigationAllowed;
}

/** A navigation of the window: the browser says so, or sends no fetch metadata at all (an
 *  older engine). An image, a script or a fetch() never passes. */
export function isNavigation(req: IncomingMessage): boolean {
  const mode = req.headers["sec-fetch-mode"];
  return mode === undefined || mode === "navigate";
}

export function isJsonContentType(req: IncomingMessage): boolean {
  const type = req.headers["content-type"];
  if (!type) return false;
  return type.split(";")[0].trim().toLowerCase() === "application/json";
}
