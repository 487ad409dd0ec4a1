import type {
  CancelReply,
  ColumnsReply,
  CreateTableRequest,
  DeleteRowRequest,
  EmptyReply,
  InsertRowRequest,
  QueryRequest,
  RowKeys,
  RowsReply,
  TableActionRequest,
  TableNamesReply,
  TableSummariesReply,
  UpdateRowRequest,
} from "../../../contract/wire";
import type { Engine, RowsPageRequest, TableAction } from "../engines/engine";
import { conflict } from "../errors";
import { NOTHING_RUNNING } from "../engines/queryRuns";
import { csvFileName } from "../../../contract/csv";
import { CsvReplyStream } from "./csvReply";
import { describeFailure, HttpError } from "./errors";
import { QueryReplyStream } from "./queryReply";
import type { Route, RouteContext } from "./router";
import { objectMember, stringMember, textsMember } from "./validate";

const ACTIONS: readonly TableAction[] = ["empty", "truncate", "drop"];
const MAX_PAGE_SIZE = 1000;

const DATABASE = "/api/connections/:id/databases/:db";
const ROWS = `${DATABASE}/tables/:table/rows`;

export const dataRoutes: Route[] = [
  {
    method: "POST",
    path: "/api/connections/:id/query",
    body: "json",
    handler: async (ctx) => {
      const { sql, database } = {
        sql: stringMember(ctx.body, "sql", true, "la consulta SQL"),
        database: stringMember(ctx.body, "database", false, "la base de datos") || null,
      } satisfies QueryRequest;
      const engine = engineOf(ctx);
      const reply = new QueryReplyStream(ctx.res);
      try {
        reply.finish(await engine.query(database, sql, reply));
      } catch (error) {
        const { status, message } = describeFailure(error);
        reply.fail(status, message);
      }
    },
  },
  {
    method: "POST",
    path: "/api/connections/:id/query/cancel",
    body: "none",
    handler: async (ctx) => {
      if (!(await ctx.services.sessions.cancelQuery(ctx.params.id))) throw conflict(NOTHING_RUNNING);
      return { cancelled: true } satisfies CancelReply;
    },
  },
  {
    method: "GET",
    path: `${DATABASE}/tables`,
    body: "none",
    handler: async (ctx) =>
      ({
        tables: (await engineOf(ctx).tables(ctx.params.db)).map((name) => ({ name })),
      }) satisfies TableNamesReply,
  },
  {
    method: "POST",
    path: `${DATABASE}/tables`,
    body: "json",
    handler: async (ctx) => {
      const { name } = {
        name: stringMember(ctx.body, "name", true, "el nombre de la tabla").trim(),
      } satisfies CreateTableRequest;
      await engineOf(ctx).createTable(ctx.params.db, name);
      return {} satisfies EmptyReply;
    },
  },
  {
    method: "GET",
    path: `${DATABASE}/tables/metadata`,
    body: "none",
    handler: async (ctx) =>
      ({ tables: await engineOf(ctx).tableSummaries(ctx.params.db) }) satisfies TableSummariesReply,
  },
  {
    method: "GET",
    path: `${DATABASE}/columns`,
    body: "none",
    handler: async (ctx) => ({ schema: await engineOf(ctx).columns(ctx.params.db) }) satisfies ColumnsReply,
  },
  {
    method: "POST",
    path: `${DATABASE}/tables/:table/action`,
    body: "json",
    handler: async (ctx) => {
      const { action } = { action: ctx.body.action as TableAction } satisfies TableActionRequest;
      if (!ACTIONS.includes(action)) throw new HttpError(400, "La acción indicada no es válida.");
      await engineOf(ctx).tableAction(ctx.params.db, ctx.params.table, action);
      return {} satisfies EmptyReply;
    },
  },
  {
    method: "GET",
    path: ROWS,
    body: "none",
    handler: async (ctx) => {
      const request = pageRequest(ctx.query);
      const { value, durationMs } = await timed(() => engineOf(ctx).rows(ctx.params.db, ctx.params.table, request));
      return {
        columns: value.columns,
        rows: value.rows,
        primaryKeys: value.primaryKeys,
        durationMs,
        page: request.page,
        pageSize: request.pageSize,
        total: value.total,
        totalPages: Math.max(1, Math.ceil(value.total / request.pageSize)),
      } satisfies RowsReply;
    },
  },
  {
    // The whole table as a CSV download: navigated to by the window, never fetched.
    method: "GET",
    path: `${DATABASE}/tables/:table/csv`,
    body: "none",
    navigation: true,
    handler: async (ctx) => {
      const engine = engineOf(ctx);
      const reply = new CsvReplyStream(ctx.res, csvFileName(ctx.params.db, ctx.params.table));
      await engine.exportCsv(ctx.params.db, ctx.params.table, reply);
      reply.finish();
    },
  },
  {
    method: "PUT",
    path: ROWS,
    body: "json",
    handler: async (ctx) => {
      const { keys, changes } = {
        keys: objectMember(ctx.body, "keys", "la clave del registro") as RowKeys,
        changes: textsMember(ctx.body, "changes", "los cambios"),
      } satisfies UpdateRowRequest;
      await engineOf(ctx).updateRow(ctx.params.db, ctx.params.table, keys, changes);
      return {} satisfies EmptyReply;
    },
  },
  {
    method: "POST",
    path: ROWS,
    body: "json",
    handler: async (ctx) => {
      const { values } = { values: textsMember(ctx.body, "values", "los valores") } satisfies InsertRowRequest;
      await engineOf(ctx).insertRow(ctx.params.db, ctx.params.table, values);
      return {} satisfies EmptyReply;
    },
  },
  {
    method: "DELETE",
    path: ROWS,
    body: "json",
    handler: async (ctx) => {
      const { keys } = {
        keys: objectMember(ctx.body, "keys", "la clave del registro") as RowKeys,
      } satisfies DeleteRowRequest;
      await engineOf(ctx).deleteRow(ctx.params.db, ctx.params.table, keys);
      return {} satisfies EmptyReply;
    },
  },
];

function engineOf(ctx: RouteContext): Engine {
  return ctx.services.sessions.require(ctx.params.id).engine;
}

async function timed<T>(work: () => Promise<T>): Promise<{ value: T; durationMs: number }> {
  const started = performance.now();
  const value = await work();
  return { value, durationMs: Math.round(performance.now() - started) };
}

function pageRequest(query: URLSearchParams): RowsPageRequest {
  const page = integerParam(query, "page", 1);
  if (page < 1) throw new HttpError(400, "El número de página debe ser 1 o mayor.");
  const pageSize = integerParam(query, "pageSize", 100);
  if (pageSize < 1 || pageSize > MAX_PAGE_SIZE) {
    throw new HttpError(400, `El tamaño de página debe estar entre 1 y ${MAX_PAGE_SIZE}.`);
  }
  const column = query.get("sort");
  if (column === null || column === "") return { page, pageSize };
  const direction = query.get("direction") ?? "asc";
  if (direction !== "asc" && direction !== "desc")
    throw new HttpError(400, "La dirección de orden debe ser asc o desc.");
  return { page, pageSize, sort: { column, direction } };
}

function integerParam(query: URLSearchParams, name: string, fallback: number): number {
  const text = query.get(name);
  if (text === null) return fallback;
  if (!/^\d{1,9}$/.test(text)) throw new HttpError(400, `El parámetro ${name} debe ser un número entero.`);
  return Number(text);
}
