// The tables overview of `objectsTarget`: toolbar, table of summaries, footer.

import { Plus, RefreshCw, Search, Table2, Trash2, CircleAlert } from "lucide-preact";
import { useId, useRef } from "preact/hooks";
import { openNewTableDialog, openTableAction } from "../admin/state";
import { openTable } from "../tables/state";
import type { TableSummary } from "../workspace/records";
import {
  objectsTarget,
  openTablesOverview,
  selectedSummaryTable,
  selectSummaryTable,
  setTableFilter,
  summariesLoaded,
  tableFilter,
  tableSummaries,
  visibleSummaries,
} from "./state";
import { documentLoading } from "../tables/state";
import { Command, useNarrowerThan } from "../workspace/frame/Command";
import { revealRow } from "../workspace/frame/reveal";
import { formatBytes, formatCount, formatDateTime, numberOf, orDash } from "./format";

// Narrower than this, the buttons' labels would push the filter box out of the toolbar (it is
// 1180 px wide in a 1440 px window, 640 px in the smallest), so they show their icons alone.
const FULL_LABELS_WIDTH = 800;

export function OverviewToolbar() {
  const toolbar = useRef<HTMLDivElement>(null);
  const narrow = useNarrowerThan(toolbar, FULL_LABELS_WIDTH);
  const target = objectsTarget.value;
  if (!target) return null;
  const selected = selectedSummaryTable.value;
  const loading = documentLoading.value;
  return (
    <div class="tables-overview-toolbar" ref={toolbar}>
      <h2>
        <Table2 size={16} />
        <span>{`Tables · ${target.database}`}</span>
      </h2>
      <Command
        icon={<Plus size={15} />}
        label="New Table"
        narrow={narrow}
        class="new-table-action"
        disabled={false}
        onClick={openNewTableDialog}
      />
      <Command
        icon={<Trash2 size={15} />}
        label="Delete Table"
        narrow={narrow}
        class="delete-table-action"
        disabled={selected === null}
        onClick={() => selected !== null && openTableAction({ ...target, table: selected }, "drop")}
      />
      <Command
        icon={<RefreshCw size={15} />}
        label="Refresh"
        narrow={narrow}
        class={loading ? "refreshing" : undefined}
        disabled={loading}
        onClick={() => void openTablesOverview(target.profile, target.database)}
      />
      <label class="search tables-filter">
        <Search size={14} />
        <input
          type="text"
          placeholder="Buscar tabla"
          aria-label="Buscar tabla"
          value={tableFilter.value}
          onInput={(event) => setTableFilter(event.currentTarget.value)}
        />
      </label>
    </div>
  );
}

const COLUMNS = ["Name", "Rows", "Data Length", "Engine", "Created Date", "Modified Date", "Collation"];

function SummaryRow({ summary, selected, id }: { summary: TableSummary; selected: boolean; id: string }) {
  const target = objectsTarget.value!;
  const rows = numberOf(summary.rows);
  return (
    <tr
      id={id}
      aria-selected={selected}
      class={selected ? "selected" : undefined}
      onClick={() => selectSummaryTable(summary.name)}
      onDblClick={() => void openTable(target.profile, target.database, summary.name)}
    >
      <td>
        <span class="summary-name">
          <Table2 size={14} />
          {summary.name}
        </span>
      </td>
      <td>{rows === null ? "—" : formatCount(rows)}</td>
      <td>{formatBytes(numberOf(summary.dataLength))}</td>
      <td>{orDash(summary.engine)}</td>
      <td>{formatDateTime(summary.createdDate)}</td>
      <td>{formatDateTime(summary.modifiedDate)}</td>
      <td>{orDash(summary.collation)}</td>
    </tr>
  );
}

/** Scrolls the least that shows the row whole, below the sticky header row. */
function keepRowInView(table: HTMLElement, row: HTMLElement): void {
  const header = table.querySelector<HTMLElement>("thead")?.offsetHeight ?? 0;
  revealRow(table.parentElement!, row.offsetTop, row.offsetHeight, header);
}

/** The keyboard's way through the rows, as the pointer's: Up and Down (Home, End) select,
 *  Enter opens the selected table. */
function rowKeys(event: KeyboardEvent): void {
  const target = objectsTarget.value;
  const names = visibleSummaries.value.map((summary) => summary.name);
  if (!target || names.length === 0 || event.target !== event.currentTarget) return;
  const at = names.indexOf(selectedSummaryTable.value ?? "");
  const moves: Record<string, number> = {
    ArrowDown: Math.min(at + 1, names.length - 1),
    ArrowUp: Math.max(at - 1, 0),
    Home: 0,
    End: names.length - 1,
  };
  if (event.key === "Enter" && at >= 0) {
    event.preventDefault();
    void openTable(target.profile, target.database, names[at]);
  } else if (event.key in moves) {
    event.preventDefault();
    const position = moves[event.key];
    selectSummaryTable(names[position]);
    const table = event.currentTarget as HTMLElement;
    const row = table.querySelectorAll<HTMLElement>("tbody tr")[position];
    if (row) keepRowInView(table, row);
  }
}

export function OverviewTable() {
  const rowIds = useId();
  if (documentLoading.value) {
    return (
      <div class="tables-overview-results">
        <div class="empty">
          <RefreshCw size={34} class="spin" />
          <h2>Cargando tablas…</h2>
        </div>
      </div>
    );
  }
  if (!summariesLoaded.value) {
    return (
      <div class="tables-overview-results">
        <div class="empty">
          <CircleAlert size={34} />
          <h2>No se pudo cargar la vista de tablas.</h2>
          <p>Pulsa Refresh para intentarlo de nuevo.</p>
        </div>
      </div>
    );
  }
  const selected = selectedSummaryTable.value;
  const visible = visibleSummaries.value;
  const rowId = (position: number) => `${rowIds}-row-${position}`;
  const selectedPosition = visible.findIndex((summary) => summary.name === selected);
  return (
    <div class="tables-overview-results">
      <table
        // biome-ignore lint/a11y/noNoninteractiveElementToInteractiveRole: a keyboard list: the table takes the focus and the arrow keys move the selection
        role="grid"
        aria-label={`Tables · ${objectsTarget.value?.database ?? ""}`}
        aria-activedescendant={selectedPosition >= 0 ? rowId(selectedPosition) : undefined}
        tabIndex={0}
        onKeyDown={rowKeys}
      >
        <thead>
          <tr>
            {COLUMNS.map((column) => (
              <th key={column}>{column}</th>
            ))}
          </tr>
        </thead>
        <tbody>
          {visible.map((summary, position) => (
            <SummaryRow
              key={summary.name}
              id={rowId(position)}
              summary={summary}
              selected={summary.name === selected}
            />
          ))}
        </tbody>
      </table>
    </div>
  );
}

export function OverviewFooter() {
  const count = tableSummaries.value.length;
  const visible = visibleSummaries.value.length;
  const total = formatCount(count);
  // Nothing is counted before the database's rows have been read.
  const counted = !summariesLoaded.value
    ? ""
    : visible === count
      ? `${total} tablas`
      : `${formatCount(visible)} de ${total} tablas`;
  return (
    <div class="tables-overview-footer">
      <span>{counted}</span>
      <span>Doble clic para abrir · clic para seleccionar</span>
    </div>
  );
}
