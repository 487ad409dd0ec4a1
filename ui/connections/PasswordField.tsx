import { Eye, EyeOff } from "lucide-preact";
import type { JSX } from "preact";
import { useId, useState } from "preact/hooks";
import { useFocusOnOpen } from "./focusOnOpen";

interface PasswordFieldProps {
  label: string;
  value: string;
  onInput(value: string): void;
  placeholder: string;
  autocomplete: "current-password" | "new-password";
  autoFocus?: boolean;
}

/** A labelled password field with a button inside it that shows or hides the characters. */
export function PasswordField(props: PasswordFieldProps) {
  const [shown, setShown] = useState(false);
  const input = useFocusOnOpen<HTMLInputElement>(props.autoFocus);
  const id = useId();
  const toggleLabel = shown ? "Ocultar contraseña" : "Mostrar contraseña";
  return (
    // Tied to the input by id: the label also holds the toggle button, so the input is named by
    // the label's text alone, not by the button's label after it.
    <label for={id}>
      <span id={`${id}-label`}>{props.label}</span>
      <span class="password-field">
        <input
          id={id}
          aria-labelledby={`${id}-label`}
          ref={input}
          type={shown ? "text" : "password"}
          value={props.value}
          placeholder={props.placeholder}
          autocomplete={props.autocomplete}
          onInput={(event: JSX.TargetedEvent<HTMLInputElement>) => props.onInput(event.currentTarget.value)}
        />
        <button
          type="button"
          class="icon"
          title={toggleLabel}
          aria-label={toggleLabel}
          onClick={() => setShown(!shown)}
        >
          {shown ? <EyeOff size={15} /> : <Eye size={15} />}
        </button>
      </span>
    </label>
  );
}
