// Test set-up only: the profile and the service's rows replies that the table tests share.

import type { RecordedRequest } from "../service/fakeFetch";
import type { ConnectionProfile, Row } from "../workspace/records";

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
