import { BackupDialog } from "./BackupDialog";
import { DeleteBackupDialog } from "./DeleteBackupDialog";
import { RestoreDialog } from "./RestoreDialog";
import { backupTarget, deleteBackupTarget, restoreTarget } from "./state";

/** Each dialog shows itself while its target is set. */
export function BackupDialogs() {
  const backup = backupTarget.value;
  const deletion = deleteBackupTarget.value;
  const restore = restoreTarget.value;
  return (
    <>
      {backup && <BackupDialog target={backup} />}
      {deletion && <DeleteBackupDialog target={deletion} />}
      {restore && <RestoreDialog target={restore} />}
    </>
  );
}
