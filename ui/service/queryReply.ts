// The query reply, read as it arrives and parsed in slices, so that a result of a million
// rows never holds the page's thread for long. The service writes each row on a line of
// its own (the layout is shown at `QueryReply` in contract/wire.ts); any other layout of the
// same JSON (an error reply, say) is parsed whole.

import type { QueryFailure, QueryReply, Row } from "../../contract/wire";
import { QueryRunError } from "./errors";
import { errorText, parseJson, parseJsonObject, readBody, type Unchecked } from "./http";

/** A query reply as it arrives, which may be a failure. */
type Reply = Unchecked<QueryReply & QueryFailure>;

const ROWS_OPEN = '"rows":[';
/** Longest stretch of parsing before the page gets its thread back. */
const SLICE_MS = 10;
/** Most text parsed at once, so that one large chunk of the reply is parsed in slices too. */
const BLOCK_CHARS = 1 << 17;

/** Lets the page handle input and paint; a message task, since nested timers are slowed down. */
function yieldToPage(): Promise<void> {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => resolve();
    channel.port2.postMessage(null);
  });
}

/** Appends the rows of complete row lines ("[…]," each, the last one without its comma). */
function addRows(rows: Row[], lines: string): void {
  const text = lines.trimEnd();
  const list = text.endsWith(",") ? text.slice(0, -1) : text;
  if (list.trim() === "") return;
  for (const row of parseJson(`[${list}]`) as Row[]) rows.push(row);
}

/** Index of the line that closes the rows (it begins with "]"), or -1. */
function closingLine(lines: string): number {
  if (lines.startsWith("]")) return 0;
  const at = lines.indexOf("\n]");
  return at < 0 ? -1 : at + 1;
}

/** The texts of the reply's `messages`: what the database server said during the run. */
export function serverMessages(body: Unchecked<Pick<QueryReply, "messages">>): string[] {
  return Array.isArray(body.messages) ? body.messages.filter((text): text is string => typeof text === "string") : [];
}

/**
 * Reads and parses the reply body. A 2xx reply that carries `error` failed all the same: a
 * failure that comes after the first rows can only be told at the end of the reply. A failure
 * keeps the server's messages that came with it.
 */
export async function readQueryReply(response: Response): Promise<Reply> {
  const reader = response.body?.getReader();
  const decoder = new TextDecoder();
  const rows: Row[] = [];
  let layout: "unknown" | "rows" | "tail" | "whole" = "unknown";
  let head: Reply = {};
  /** Text not handled yet; while reading rows, only what follows the last complete line. */
  let pending = "";
  let tail = "";
  let sliceStart = performance.now();

  for (;;) {
    const { done, value } = reader ? await readBody(() => reader.read()) : { done: true, value: undefined };
    pending += decoder.decode(value, { stream: !done });

    if (layout === "unknown") {
      const newline = pending.indexOf("\n");
      const first = newline >= 0 ? pending.slice(0, newline) : pending;
      if (newline >= 0 && first.startsWith("{") && first.endsWith(ROWS_OPEN)) {
        head = parseJsonObject(`${first}]}`);
        pending = pending.slice(newline + 1);
        layout = "rows";
      } else if (newline >= 0 || done) {
        layout = "whole";
      }
    }
    while (layout === "rows") {
      // Complete lines only, at most a block of them at a time.
      const last = done ? pending.length : pending.lastIndexOf("\n");
      const cut = last > BLOCK_CHARS ? pending.indexOf("\n", BLOCK_CHARS) : -1;
      const end = cut >= 0 && cut < last ? cut : last;
      if (end < 0) break;
      const lines = pending.slice(0, end);
      pending = pending.slice(end + 1);
      const closing = closingLine(lines);
      if (closing < 0) {
        addRows(rows, lines);
      } else {
        addRows(rows, lines.slice(0, closing));
        tail = lines.slice(closing);
        layout = "tail";
      }
      if (end === last) break;
      if (performance.now() - sliceStart > SLICE_MS) {
        await yieldToPage();
        sliceStart = performance.now();
      }
    }
    if (layout === "tail") {
      tail += `\n${pending}`;
      pending = "";
    }
    if (done) break;
    if (performance.now() - sliceStart > SLICE_MS) {
      await yieldToPage();
      sliceStart = performance.now();
    }
  }

  let body: Reply;
  if (layout === "tail") body = { ...head, ...parseJsonObject(`{${ROWS_OPEN}${tail}`), rows };
  // Rows that never closed: the reply broke off, and the reader says so.
  else if (layout === "rows") body = parseJsonObject(`{${ROWS_OPEN}`);
  else body = parseJsonObject(pending);
  const error = errorText(body);
  if (!response.ok || error !== undefined) throw new QueryRunError(response.status, error, serverMessages(body));
  return body;
}
