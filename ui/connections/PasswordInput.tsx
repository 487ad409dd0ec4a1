import { Eye, EyeOff } from "lucide-preact";
import type { JSX } from "preact";
import { useState } from "preact/hooks";
import { useFocusOnOpen } from "./focusOnOpen";

interface PasswordInputProps {
  value: string;
  onInput(value: string): void;
  placeholder: string;
  autocomplete: "current-password" | "new-password";
  autoFocus?: boolean;
}

/** A password field with a button inside it that shows or hides the characters. */
export function PasswordInput(props: PasswordInputProps) {
  const [shown, setShown] = useState(false);
  const input = useFocusOnOpen<HTMLInputElement>(props.autoFocus);
  const label = shown ? "Ocultar contraseña" : "Mostrar contraseña";
  return (
    <span class="password-field">
      <input
        type={shown ? "text" : "password"}
        value={props.value}
        placeholder={props.placeholder}
        autocomplete={props.autocomplete}
        ref={input}
        onInput={(event: JSX.TargetedEvent<HTMLInputElement>) => props.onInput(event.currentTarget.value)}
      />
      <button type="button" class="icon" title={label} aria-label={label} onClick={() => setShown(!shown)}>
        {shown ? <EyeOff size={15} /> : <Eye size={15} />}
      </button>
    </span>
  );
}
