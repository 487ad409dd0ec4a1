import { objectsTarget } from "../overview/state";
import { NewTableDialog } from "./NewTableDialog";
import { TableActionDialog } from "./TableActionDialog";
import { newTableOpen, tableActionTarget } from "./state";

/** Each dialog shows itself while its item is set; every opening starts with empty fields. */
export function AdminDialogs() {
  const overview = objectsTarget.value;
  const action = tableActionTarget.value;
  return (
    <>
      {newTableOpen.value && overview && <NewTableDialog database={overview.database} />}
      {action && <TableActionDialog target={action} />}
    </>
  );
}
