import { CirclePlay, Copy, Database, Download, PenLine, RefreshCw, Save, Table2, Trash2 } from "lucide-preact";
import { exportCsv, exportFullCsv } from "../admin/csvExport";
import { openTableAction } from "../admin/state";
import { selectStatement, structureStatement } from "../admin/statements";
import { openQueryTab } from "../queries/state";
import { editTableData } from "../tables/editing";
import { openTable } from "../tables/state";
import { ContextMenu, MenuItem, MenuSeparator } from "../workspace/frame/ContextMenu";
import { TABLE_MENU_SIZE } from "../workspace/frame/menuPosition";
import { closeTableMenu, refreshTableList, tableMenu } from "./state";
import { showSuccess } from "../workspace/state";

const ICON = 15;

/** Writes "{database}.{table}" to the clipboard without waiting for it. */
function copyName(database: string, table: string): void {
  navigator.clipboard?.writeText(`${database}.${table}`).catch(() => undefined);
  showSuccess("Nombre de tabla copiado", 3000);
}

/** The menu of a table node, shown while `tableMenu` is set. */
export function TableMenu() {
  const menu = tableMenu.value;
  if (!menu) return null;
  const { profile, database, table } = menu;
  const target = { profile, database, table };
  return (
    <ContextMenu
      x={menu.x}
      y={menu.y}
      size={TABLE_MENU_SIZE}
      class="table-context-menu"
      title={table}
      onClose={closeTableMenu}
    >
      <MenuItem
        icon={<Table2 size={ICON} />}
        label="Abrir tabla"
        onSelect={() => void openTable(profile, database, table)}
      />
      <MenuItem
        icon={<PenLine size={ICON} />}
        label="Editar datos"
        onSelect={() => void editTableData(profile, database, table)}
      />
      <MenuItem
        icon={<CirclePlay size={ICON} />}
        label="Nueva Query"
        onSelect={() => openQueryTab(profile, database, selectStatement(profile.kind, database, table))}
      />
      <MenuItem
        icon={<Database size={ICON} />}
        label="Ver estructura"
        onSelect={() => openQueryTab(profile, database, structureStatement(profile.kind, database, table))}
      />
      <MenuSeparator />
      <MenuItem icon={<Copy size={ICON} />} label="Copiar nombre" onSelect={() => copyName(database, table)} />
      <MenuItem
        icon={<Save size={ICON} />}
        label="Exportar CSV (máx. 1000)"
        onSelect={() => void exportCsv(profile.id, database, table)}
      />
      <MenuItem
        icon={<Download size={ICON} />}
        label="Exportar CSV completo"
        onSelect={() => void exportFullCsv(profile.id, database, table)}
      />
      <MenuItem
        icon={<RefreshCw size={ICON} />}
        label="Actualizar tablas"
        onSelect={() => void refreshTableList(profile, database)}
      />
      <MenuSeparator />
      <MenuItem
        icon={<Trash2 size={ICON} />}
        label="Empty Table"
        danger
        onSelect={() => openTableAction(target, "empty")}
      />
      <MenuItem
        icon={<Trash2 size={ICON} />}
        label="Truncate Table"
        danger
        onSelect={() => openTableAction(target, "truncate")}
      />
      <MenuItem
        icon={<Trash2 size={ICON} />}
        label="Delete Table"
        danger
        onSelect={() => openTableAction(target, "drop")}
      />
    </ContextMenu>
  );
}
