import { X } from "lucide-preact";
import {
  closeErrorToast,
  closeSuccessToast,
  closeWarningToast,
  errorToast,
  successToast,
  warningToast,
} from "../state";

function Toast(props: {
  kind: "error" | "warning" | "success";
  role: "alert" | "status";
  text: string;
  onClose(): void;
}) {
  return (
    <div class={`toast ${props.kind}`} role={props.role}>
      <span class="toast-text">{props.text}</span>
      <button type="button" aria-label="Cerrar" onClick={props.onClose}>
        <X size={14} />
      </button>
    </div>
  );
}

/** All at the same spot; a later one in the document lies over an earlier one, the success
 *  toast (the shortest-lived) over the others. Each kind sits in a live region that is always
 *  there: a screen reader reads what is added to a region it already knows, while a region
 *  that appears with its text in it is often passed over. */
export function Toasts() {
  return (
    <>
      <div class="toast-live" aria-live="assertive">
        {errorToast.value && <Toast kind="error" role="alert" text={errorToast.value} onClose={closeErrorToast} />}
      </div>
      <div class="toast-live" aria-live="polite">
        {warningToast.value && (
          <Toast kind="warning" role="status" text={warningToast.value} onClose={closeWarningToast} />
        )}
        {successToast.value && (
          <Toast kind="success" role="status" text={successToast.value} onClose={closeSuccessToast} />
        )}
      </div>
    </>
  );
}
