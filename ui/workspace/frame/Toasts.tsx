import { X } from "lucide-preact";
import { closeErrorToast, closeSuccessToast, errorToast, successToast } from "../state";

function Toast(props: { kind: "error" | "success"; role: "alert" | "status"; text: string; onClose(): void }) {
  return (
    <div class={`toast ${props.kind}`} role={props.role}>
      <span class="toast-text">{props.text}</span>
      <button type="button" aria-label="Cerrar" onClick={props.onClose}>
        <X size={14} />
      </button>
    </div>
  );
}

/** Both at the same spot; the success toast comes second so it lies over the error toast. */
export function Toasts() {
  return (
    <>
      {errorToast.value && <Toast kind="error" role="alert" text={errorToast.value} onClose={closeErrorToast} />}
      {successToast.value && (
        <Toast kind="success" role="status" text={successToast.value} onClose={closeSuccessToast} />
      )}
    </>
  );
}
