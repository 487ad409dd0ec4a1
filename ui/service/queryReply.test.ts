import { afterEach, describe, expect, test, vi } from "vitest";
import * as api from "./api";
import { MalformedReplyError, QueryRunError, ReplyError, TransportError } from "./errors";
import { fakeFetch } from "./fakeFetch";
import { readQueryReply } from "./queryReply";

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

/** A reply whose body arrives in the given pieces of bytes; `fail` breaks it off after them. */
function streamed(text: string, pieceSize: number, options: { status?: number; fail?: boolean } = {}): Response {
  const bytes = new TextEncoder().encode(text);
  const body = new ReadableStream<Uint8Array>({
    start(controller) {
      for (let at = 0; at < bytes.length; at += pieceSize) controller.enqueue(bytes.slice(at, at + pieceSize));
      if (options.fail) controller.error(new TypeError("network error"));
      else controller.close();
    },
  });
  return new Response(body, { status: options.status ?? 200 });
}

const rowLines = (rows: string[], tail = '"affectedRows":0,"durationMs":12') =>
  `{"columns":[{"name":"id","type":"int4"},{"name":"nota","type":"text"}],"rows":[\n${rows.join(",\n")}\n],${tail}}`;

const rows = ['[1,"año, ñandú"]', "[2,null]", '[3,"línea\\nnueva ]"]', '[4,{"a":[1,2]}]', '[5,"\\"]\\""]'];
const many = Array.from({ length: 10_000 }, (_, i) => `[${i},"fila ${i} ${"x".repeat(40)}"]`);
const longLast = [...rows, `[6,"${"y".repeat(300_000)}"]`];

describe("query reply", () => {
  test.each([
    ["one row per line, whole", rowLines(rows), 1 << 20],
    ["one row per line, in one-byte pieces", rowLines(rows), 1],
    ["one row per line, in pieces that split lines and characters", rowLines(rows), 7],
    ["no rows", rowLines([]), 5],
    ["many rows in one large piece", rowLines(many), 1 << 24],
    ["a last row longer than a parsing block", rowLines(longLast), 1 << 24],
    ["compact JSON", JSON.stringify(JSON.parse(rowLines(rows))), 9],
    ["compact JSON without rows", '{"columns":[],"rows":[],"affectedRows":3,"durationMs":1}', 4],
  ])("%s reads as the JSON it is", async (_name, text, pieceSize) => {
    expect(await readQueryReply(streamed(text, pieceSize))).toEqual(JSON.parse(text));
  });

  test("a 2xx reply whose rows end with an error fails with that error", async () => {
    const failure = await readQueryReply(streamed(rowLines(rows.slice(0, 2), '"error":"division by zero"'), 3)).catch(
      (error: unknown) => error,
    );
    expect(failure).toBeInstanceOf(ReplyError);
    expect((failure as ReplyError).message).toBe("division by zero");
  });

  test.each([
    ["rows that never close", rowLines(rows).slice(0, -30), {}, MalformedReplyError],
    ["a body that breaks off", rowLines(rows), { fail: true }, TransportError],
    ["a body that is not JSON", "<html>\n</html>", {}, MalformedReplyError],
  ])("%s fails", async (_name, text, options, errorClass) => {
    await expect(readQueryReply(streamed(text, 16, options))).rejects.toBeInstanceOf(errorClass);
  });

  test("runQuery returns the streamed rows and fails with a failure reply's error", async () => {
    fakeFetch(() => streamed(rowLines(rows), 10));
    const reply = await api.runQuery("p1", "SELECT", "db");
    expect(reply.rows).toEqual(rows.map((row) => JSON.parse(row)));
    expect(reply.columns.map((column) => column.name)).toEqual(["id", "nota"]);
    expect(reply.durationMs).toBe(12);

    fakeFetch(() => streamed('{"error":"Consulta cancelada."}', 4, { status: 409 }));
    await expect(api.runQuery("p1", "SELECT", "db")).rejects.toMatchObject({
      status: 409,
      message: "Consulta cancelada.",
    });
  });

  test.each([
    [
      "after the counts",
      rowLines(rows, '"affectedRows":0,"durationMs":12,"messages":["NOTICE: uno","INFO: dos\\nDetalle: d"]'),
      200,
      null,
    ],
    [
      "after a failure that follows rows",
      rowLines(rows, '"error":"falló","messages":["NOTICE: uno","INFO: dos\\nDetalle: d"]'),
      200,
      "falló",
    ],
    [
      "beside a failure reply's error",
      '{"error":"falló","messages":["NOTICE: uno","INFO: dos\\nDetalle: d",7]}',
      400,
      "falló",
    ],
  ])("the server's messages %s are read", async (_name, text, status, error) => {
    fakeFetch(() => streamed(text, 6, { status }));
    const outcome = await api.runQuery("p1", "SELECT", "db").catch((failure: unknown) => failure);
    const messages = ["NOTICE: uno", "INFO: dos\nDetalle: d"];
    if (error === null) {
      expect(outcome).toMatchObject({ messages, durationMs: 12 });
    } else {
      expect(outcome).toBeInstanceOf(QueryRunError);
      expect(outcome).toMatchObject({ status, message: error, serverMessages: messages });
    }
  });

  test("gives the page its thread back while it parses a long reply", async () => {
    let now = 0;
    vi.spyOn(performance, "now").mockImplementation(() => (now += 4));
    let otherTaskRan = false;
    setTimeout(() => (otherTaskRan = true), 0);
    const many = Array.from({ length: 2000 }, (_, i) => `[${i},"fila ${i}"]`);
    const reply = readQueryReply(streamed(rowLines(many), 512)).then((body) => [
      otherTaskRan,
      (body.rows as unknown[]).length,
    ]);
    expect(await reply).toEqual([true, 2000]);
  });
});
