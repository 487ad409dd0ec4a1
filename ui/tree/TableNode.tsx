import { Table2 } from "lucide-preact";
import type { JSX } from "preact";
import { openTable } from "../tables/state";
import type { ConnectionProfile } from "../workspace/records";
import { activeTableLabel } from "../tables/state";
import { Marked } from "./Marked";
import { openTableMenu, tableMenu } from "./state";

interface TableNodeProps {
  profile: ConnectionProfile;
  database: string;
  table: string;
  query?: string;
}

/** One table: a click opens its data, the context gesture its menu. */
export function TableNode({ profile, database, table, query }: TableNodeProps) {
  // Highlighted by database and table alone, so the same names under another profile light up too.
  const active = activeTableLabel.value === `${database}.${table}`;
  // Its menu opens under the pointer, where the tooltip would cover it.
  const menu = tableMenu.value;
  const menuOpen = menu?.profile.id === profile.id && menu.database === database && menu.table === table;
  const openMenu = (event: JSX.TargetedMouseEvent<HTMLElement>) => {
    event.preventDefault();
    event.stopPropagation();
    openTableMenu(profile, database, table, event.clientX, event.clientY);
  };
  return (
    <button
      type="button"
      class={active ? "table-node active" : "table-node"}
      aria-current={active || undefined}
      title={menuOpen ? undefined : `${table} · clic derecho para acciones`}
      onClick={() => void openTable(profile, database, table)}
      onContextMenu={openMenu}
    >
      <Table2 size={12} />
      <span>
        <Marked text={table} query={query} />
      </span>
    </button>
  );
}
