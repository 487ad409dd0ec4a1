import { ChevronLeft, ChevronRight, ChevronsLeft, ChevronsRight } from "lucide-preact";
import { formatCount } from "../overview/format";
import { changePage, documentLoading, tablePage } from "./state";
import { PAGE_SIZES, totalText } from "./paging";

/** Under a table page: the total, the page controls, the page size and the read's duration. */
export function PaginationBar() {
  const result = tablePage.value;
  const pagination = result?.pagination;
  if (!result || !pagination) return null;
  const { page, pageSize, totalPages } = pagination;
  const loading = documentLoading.value;
  const atStart = page <= 1 || loading;
  const atEnd = page >= totalPages || loading;
  return (
    <div class="pagination-bar">
      <span>{totalText(pagination)}</span>
      <div class="page-controls">
        <button type="button" class="icon" title="Primera página" disabled={atStart} onClick={() => void changePage(1)}>
          <ChevronsLeft size={15} />
        </button>
        <button
          type="button"
          class="icon"
          title="Página anterior"
          disabled={atStart}
          onClick={() => void changePage(page - 1)}
        >
          <ChevronLeft size={15} />
        </button>
        <span>Página</span>
        <input
          type="text"
          inputMode="numeric"
          class="page-field"
          aria-label="Página"
          value={String(page)}
          onChange={(event) => void changePage(Number(event.currentTarget.value))}
        />
        <span>{`de ${formatCount(totalPages)}`}</span>
        <button
          type="button"
          class="icon"
          title="Página siguiente"
          disabled={atEnd}
          onClick={() => void changePage(page + 1)}
        >
          <ChevronRight size={15} />
        </button>
        <button
          type="button"
          class="icon"
          title="Última página"
          disabled={atEnd}
          onClick={() => void changePage(totalPages)}
        >
          <ChevronsRight size={15} />
        </button>
      </div>
      <label class="page-size">
        Filas
        <select value={String(pageSize)} onChange={(event) => void changePage(1, Number(event.currentTarget.value))}>
          {PAGE_SIZES.map((size) => (
            <option key={size} value={String(size)}>
              {size}
            </option>
          ))}
        </select>
      </label>
      <span class="page-duration">{`${result.durationMs} ms`}</span>
    </div>
  );
}
