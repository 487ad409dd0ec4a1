// Test set-up only: the profile, the fake service and its rows replies that the table tests share.

import { afterEach, beforeEach, vi } from "vitest";
import { fakeFetch, jsonReply, type RecordedRequest } from "../service/fakeFetch";
import type { ConnectionProfile, Row } from "../workspace/records";
import { resetWorkspace } from "../workspace/state";

export const tienda: ConnectionProfile = {
  id: "pg",
  name: "Tienda",
  kind: "postgres",
  host: "h",
  port: 5432,
  status: "connected",
};

/** A rows reply of `total` rows, the page's rows numbered from its first. */
export function rowsReply(url: URL, total = 1150, primaryKeys = ["id"]) {
  const page = Number(url.searchParams.get("page"));
  const pageSize = Number(url.searchParams.get("pageSize"));
  const first = (page - 1) * pageSize;
  const rows: Row[] = Array.from({ length: Math.max(0, Math.min(pageSize, total - first)) }, (_, i) => [
    first + i + 1,
    `cliente ${first + i + 1}`,
  ]);
  return {
    columns: [
      { name: "id", type: "integer" },
      { name: "name", type: "text" },
    ],
    rows,
    primaryKeys,
    durationMs: 4,
    page,
    pageSize,
    total,
    totalPages: Math.max(1, Math.ceil(total / pageSize)),
  };
}

/** Method and path with its query, for comparing requests. */
export const described = (request: RecordedRequest) =>
  `${request.method} ${decodeURIComponent(new URL(request.url).pathname + new URL(request.url).search)}`;

type Answer = (request: RecordedRequest, url: URL) => Response | Promise<Response>;

/** A fresh workspace and a fake service before each test of the file: every request is recorded
 *  in `requests` and answered by `answer` (a rows reply unless a test replaces it). */
export function tableService() {
  const service = {
    requests: [] as RecordedRequest[],
    answer: ((_, url) => jsonReply(200, rowsReply(url))) as Answer,
    /** The requests so far, described. */
    sent: () => service.requests.map(described),
  };
  beforeEach(() => {
    localStorage.clear();
    resetWorkspace();
    service.answer = (_, url) => jsonReply(200, rowsReply(url));
    service.requests = fakeFetch((request) => service.answer(request, new URL(request.url))).requests;
  });
  afterEach(() => vi.unstubAllGlobals());
  return service;
}
