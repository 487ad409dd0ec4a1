// The one road to the local service: its address, JSON bodies, and the reply rules shared
// by every operation.

import type { ErrorReply } from "../../contract/wire";
import { MalformedReplyError, ReplyError, TransportError, isAbortError } from "./errors";

const DEFAULT_PORT = 8791;

/** Where the service answers. A page that the service serves itself (a browser) talks to its
 *  own origin; the window's page talks to the loopback port named by its `port` query
 *  parameter (the host passes it when the service runs on another port), else the default;
 *  the Vite dev server always uses the default. */
export function serviceOrigin(page: Pick<Location, "protocol" | "origin" | "search">, dev: boolean): string {
  if (!dev && page.protocol === "http:") return page.origin;
  const port = new URLSearchParams(page.search).get("port") ?? "";
  const valid = !dev && /^\d{1,5}$/.test(port) && Number(port) >= 1 && Number(port) <= 65535;
  return `http://127.0.0.1:${valid ? Number(port) : DEFAULT_PORT}`;
}

const SERVICE_ORIGIN = serviceOrigin(window.location, import.meta.env.DEV);

export type JsonObject = Record<string, unknown>;

/** A reply of the contract's type `T` as it arrives: the members that `T` names (any of its
 *  kinds, for a union), each of any value until the reader has checked it. */
export type Unchecked<T> = { [Member in T extends unknown ? keyof T : never]?: unknown };

export interface RequestOptions {
  /** Serialised as JSON; absent members (undefined) are left out. */
  body?: unknown;
  signal?: AbortSignal;
  cache?: RequestCache;
}

/** One path segment: UTF-8 bytes percent-encoded, except letters, digits and - _ . ! ~ * ' ( ) */
export function segment(value: string): string {
  return encodeURIComponent(value);
}

export function serviceUrl(path: string): string {
  return SERVICE_ORIGIN + path;
}

export function describeError(error: unknown): string {
  return error instanceof Error && error.message ? error.message : String(error);
}

/** Sends a request; throws TransportError when no reply arrives. An abort passes through untouched. */
export async function send(method: string, path: string, options: RequestOptions = {}): Promise<Response> {
  const hasBody = options.body !== undefined;
  try {
    return await fetch(serviceUrl(path), {
      method,
      headers: hasBody ? { "Content-Type": "application/json" } : undefined,
      body: hasBody ? JSON.stringify(options.body) : undefined,
      signal: options.signal,
      cache: options.cache,
      credentials: "omit",
    });
  } catch (error) {
    if (isAbortError(error)) throw error;
    throw new TransportError(describeError(error));
  }
}

export function isRecord(value: unknown): value is JsonObject {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** Reads from the body; throws TransportError when the reply breaks off. An abort passes through untouched. */
export async function readBody<T>(read: () => Promise<T>): Promise<T> {
  try {
    return await read();
  } catch (error) {
    if (isAbortError(error)) throw error;
    throw new TransportError(describeError(error));
  }
}

/** Parses JSON text; throws MalformedReplyError with the JSON reader's description. */
export function parseJson(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch (error) {
    throw new MalformedReplyError(describeError(error));
  }
}

/** The reply as an object; any other JSON value counts as an empty one. */
export function parseJsonObject(text: string): JsonObject {
  const value = parseJson(text);
  return isRecord(value) ? value : {};
}

/** Reads the whole body as UTF-8 text and parses it as JSON, whatever the content type says. */
export async function readJson(response: Response): Promise<JsonObject> {
  return parseJsonObject(await readBody(() => response.text()));
}

/** The reply's `error` text, when present and not empty. */
export function errorText(body: Unchecked<ErrorReply>): string | undefined {
  return typeof body.error === "string" && body.error !== "" ? body.error : undefined;
}

/** Sends a request and returns the parsed body of a 2xx reply, whose contract is `Reply`; any
 *  other outcome throws. */
export async function call<Reply>(
  method: string,
  path: string,
  options?: RequestOptions,
  read: (response: Response) => Promise<JsonObject> = readJson,
): Promise<Unchecked<Reply>> {
  const response = await send(method, path, options);
  const body = await read(response);
  if (!response.ok) throw new ReplyError(response.status, errorText(body));
  return body;
}
