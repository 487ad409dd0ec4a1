import { KeyRound } from "lucide-preact";

export function SecurityNote({ text }: { text: string }) {
  return (
    <div class="security-note">
      <KeyRound size={15} />
      <span>{text}</span>
    </div>
  );
}
