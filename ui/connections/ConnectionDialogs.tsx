import { connectTarget, deleteConnectionTarget, editConnectionTarget, newConnectionOpen } from "./state";
import { ConnectDialog } from "./ConnectDialog";
import { ConnectionDialog } from "./ConnectionDialog";
import { DeleteConnectionDialog } from "./DeleteConnectionDialog";

/** The dialogs of the connection list; each starts afresh whenever it opens. */
export function ConnectionDialogs() {
  const connect = connectTarget.value;
  const edit = editConnectionTarget.value;
  const remove = deleteConnectionTarget.value;
  return (
    <>
      {edit ? (
        <ConnectionDialog key={`edit:${edit.id}`} initial={edit} />
      ) : (
        newConnectionOpen.value && <ConnectionDialog key="new" />
      )}
      {connect && <ConnectDialog key={connect.id} profile={connect} />}
      {remove && <DeleteConnectionDialog profile={remove} />}
    </>
  );
}
