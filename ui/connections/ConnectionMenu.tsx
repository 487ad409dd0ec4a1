import { Copy, KeyRound, PenLine, Plus, Trash2 } from "lucide-preact";
import { ContextMenu, MenuItem, MenuSeparator } from "../workspace/frame/ContextMenu";
import { CONNECTION_MENU_SIZE } from "../workspace/frame/menuPosition";
import { duplicateConnection } from "./profileActions";
import {
  closeConnectionMenu,
  connectionMenu,
  openConnectDialog,
  openDeleteConnection,
  openEditConnection,
  openNewConnection,
} from "./state";

const ICON = 15;

/** The menu of a connection row, shown while `connectionMenu` is set. */
export function ConnectionMenu() {
  const menu = connectionMenu.value;
  if (!menu) return null;
  const { profile } = menu;
  return (
    <ContextMenu x={menu.x} y={menu.y} size={CONNECTION_MENU_SIZE} label={profile.name} onClose={closeConnectionMenu}>
      <MenuItem icon={<KeyRound size={ICON} />} label="Conectar" onSelect={() => openConnectDialog(profile)} />
      <MenuSeparator />
      <MenuItem icon={<PenLine size={ICON} />} label="Editar conexión" onSelect={() => openEditConnection(profile)} />
      <MenuItem icon={<Plus size={ICON} />} label="Nueva conexión" onSelect={openNewConnection} />
      <MenuItem icon={<Copy size={ICON} />} label="Duplicar conexión" onSelect={() => duplicateConnection(profile)} />
      <MenuSeparator />
      <MenuItem
        icon={<Trash2 size={ICON} />}
        label="Eliminar conexión"
        danger
        onSelect={() => openDeleteConnection(profile)}
      />
    </ContextMenu>
  );
}
