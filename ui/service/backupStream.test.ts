import { afterEach, describe, expect, test, vi } from "vitest";
import { BACKUP_FAILED, NO_BACKUP_FILE, NO_PROGRESS_BODY, createBackupStream } from "./backupStream";
import { MalformedReplyError, ReplyError, TransportError, failureMessage, isAbortError } from "./errors";
import { fakeFetch, jsonReply } from "./fakeFetch";

afterEach(() => {
  vi.unstubAllGlobals();
});

const utf8 = (text: string) => new TextEncoder().encode(text);

/** Splits the UTF-8 bytes of `text` at the given byte offsets. */
function bytesSplitAt(text: string, ...offsets: number[]): Uint8Array[] {
  const bytes = utf8(text);
  const bounds = [0, ...offsets, bytes.length];
  return bounds.slice(1).map((end, index) => bytes.slice(bounds[index], end));
}

function streamReply(chunks: Uint8Array[]): Response {
  return new Response(
    new ReadableStream<Uint8Array>({
      start(controller) {
        for (const chunk of chunks) controller.enqueue(chunk);
        controller.close();
      },
    }),
    { status: 200, headers: { "Content-Type": "application/x-ndjson" } },
  );
}

async function run(response: Response) {
  fakeFetch(() => response);
  const events: Array<[number, string]> = [];
  try {
    const backup = await createBackupStream("p1", "db", new AbortController().signal, (progress, message) =>
      events.push([progress, message]),
    );
    return { events, backup: backup.name };
  } catch (error) {
    return { events, failure: failureMessage(error, BACKUP_FAILED), error };
  }
}

const fileA = '{"type":"complete","backup":{"name":"a.sql","size":1}}\n';
const fileB = '{"type":"complete","backup":{"name":"b.sql","size":2},"message":"Listo"}\n';

describe("the progress stream", () => {
  const accentLine = '{"type":"progress","progress":5,"message":"Copiando índice"}\n';
  test.each<[string, Uint8Array[], { events: Array<[number, string]>; backup?: string; failure?: string }]>([
    [
      "progress then complete, one chunk",
      [utf8(`{"type":"progress","progress":10,"message":"Copiando"}\n${fileA}`)],
      {
        events: [
          [10, "Copiando"],
          [100, "Backup completado"],
        ],
        backup: "a.sql",
      },
    ],
    [
      "blank lines and lines of spaces are skipped",
      [utf8(`\n   \n\t\n${fileA}\n`)],
      { events: [[100, "Backup completado"]], backup: "a.sql" },
    ],
    [
      "CR LF line ends",
      [utf8(`{"type":"progress","progress":50}\r\n${fileA.replace("\n", "\r\n")}`)],
      {
        events: [
          [50, "Generando backup…"],
          [100, "Backup completado"],
        ],
        backup: "a.sql",
      },
    ],
    [
      "a multi-byte character split between chunks",
      [...bytesSplitAt(accentLine, accentLine.indexOf("í") + 1), utf8(fileA)],
      {
        events: [
          [5, "Copiando índice"],
          [100, "Backup completado"],
        ],
        backup: "a.sql",
      },
    ],
    [
      "a line split over many chunks",
      bytesSplitAt(fileA, 3, 10, 30, fileA.length - 1),
      { events: [[100, "Backup completado"]], backup: "a.sql" },
    ],
    [
      "progress as numeric text, as no number, and missing",
      [
        utf8(
          `{"type":"progress","progress":"42"}\n{"type":"progress","progress":"mucho"}\n{"type":"progress"}\n${fileA}`,
        ),
      ],
      {
        events: [
          [42, "Generando backup…"],
          [0, "Generando backup…"],
          [0, "Generando backup…"],
          [100, "Backup completado"],
        ],
        backup: "a.sql",
      },
    ],
    [
      "two complete lines leave the second backup",
      [utf8(fileA), utf8(fileB)],
      {
        events: [
          [100, "Backup completado"],
          [100, "Listo"],
        ],
        backup: "b.sql",
      },
    ],
    [
      "other types are ignored",
      [utf8(`{"type":"heartbeat"}\n${fileA}`)],
      { events: [[100, "Backup completado"]], backup: "a.sql" },
    ],
    [
      "complete followed by error fails",
      [utf8(`${fileA}{"type":"error","error":"Disco lleno"}\n${fileB}`)],
      { events: [[100, "Backup completado"]], failure: "Disco lleno" },
    ],
    ["an error without its text", [utf8('{"type":"error"}\n')], { events: [], failure: BACKUP_FAILED }],
    [
      "a final complete line without its line feed is dropped",
      [utf8(`{"type":"progress","progress":99}\n${fileA.trimEnd()}`)],
      { events: [[99, "Generando backup…"]], failure: NO_BACKUP_FILE },
    ],
    [
      "a stream that ends without complete",
      [utf8('{"type":"progress","progress":1}\n')],
      { events: [[1, "Generando backup…"]], failure: NO_BACKUP_FILE },
    ],
    ["an empty stream", [], { events: [], failure: NO_BACKUP_FILE }],
  ])("%s", async (_name, chunks, expected) => {
    const outcome = await run(streamReply(chunks));
    expect({ events: outcome.events, backup: outcome.backup, failure: outcome.failure }).toEqual({
      backup: undefined,
      failure: undefined,
      ...expected,
    });
  });

  test("a line that is not JSON fails with the reader's description", async () => {
    const outcome = await run(streamReply([utf8(`{nope\n${fileA}`)]));
    expect(outcome.error).toBeInstanceOf(MalformedReplyError);
    expect(outcome.failure).toMatch(/JSON|property/i);
    expect(outcome.events).toEqual([]);
  });
});

describe("before and around the stream", () => {
  test.each<[string, Response, string]>([
    ["a refusal with its text", jsonReply(409, { error: "Sesión cerrada" }), "Sesión cerrada"],
    ["a refusal without text", jsonReply(500, {}), BACKUP_FAILED],
    ["a success without a body", new Response(null, { status: 200 }), NO_PROGRESS_BODY],
  ])("%s", async (_name, response, failure) => {
    expect((await run(response)).failure).toBe(failure);
  });

  test("the request has no body and no content type", async () => {
    const { requests } = fakeFetch(streamReply([utf8(fileA)]));
    await createBackupStream("p 1", "my/db", new AbortController().signal, () => undefined);
    expect(requests[0]).toMatchObject({
      method: "POST",
      url: "http://127.0.0.1:8791/api/connections/p%201/databases/my%2Fdb/backups",
      headers: {},
      body: undefined,
    });
  });

  test("no service and a broken stream are transport failures", async () => {
    fakeFetch(new TypeError("Failed to fetch"));
    await expect(createBackupStream("p1", "db", new AbortController().signal, () => undefined)).rejects.toBeInstanceOf(
      TransportError,
    );
    const broken = new ReadableStream<Uint8Array>({
      start(controller) {
        controller.enqueue(utf8('{"type":"progress","progress":3}\n'));
      },
      pull(controller) {
        controller.error(new TypeError("network connection was lost"));
      },
    });
    const outcome = await run(new Response(broken));
    expect(outcome.events).toEqual([[3, "Generando backup…"]]);
    expect(outcome.error).toBeInstanceOf(TransportError);
  });

  test("an abort ends the reading at once and is not a failure reply", async () => {
    const controller = new AbortController();
    const events: number[] = [];
    fakeFetch((request) => {
      const body = new ReadableStream<Uint8Array>({
        start(stream) {
          stream.enqueue(utf8('{"type":"progress","progress":7}\n'));
          // Like a real fetch, an abort errors the body being read.
          request.init.signal!.addEventListener("abort", () => stream.error(new DOMException("aborted", "AbortError")));
        },
      });
      return new Response(body);
    });
    const running = createBackupStream("p1", "db", controller.signal, (progress) => {
      events.push(progress);
      controller.abort();
    });
    const failure = await running.catch((error: unknown) => error);
    expect(isAbortError(failure)).toBe(true);
    expect(failure).not.toBeInstanceOf(ReplyError);
    expect(events).toEqual([7]);
  });
});
