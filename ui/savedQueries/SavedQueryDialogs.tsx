import { DeleteSavedQueryDialog } from "./DeleteSavedQueryDialog";
import { SaveQueryDialog } from "./SaveQueryDialog";
import { deleteSavedQueryTarget, saveQueryTarget } from "./state";

/** Each dialog shows itself while its target is set. */
export function SavedQueryDialogs() {
  const save = saveQueryTarget.value;
  const deletion = deleteSavedQueryTarget.value;
  return (
    <>
      {save && <SaveQueryDialog key={save.key} target={save} />}
      {deletion && <DeleteSavedQueryDialog query={deletion} />}
    </>
  );
}
