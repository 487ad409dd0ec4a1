// The messages a database server sent during a query run, kept within bounds: a loop that
// raises a notice on every turn must not make the reply, or the history that keeps it, grow
// without end.

/** Most messages kept. */
export const MAX_MESSAGES = 100;
/** Most characters kept in all. */
export const MAX_MESSAGE_CHARS = 16_000;
/** Most characters of one message; the rest is cut. */
export const MAX_ONE_MESSAGE_CHARS = 2_000;

export class ServerMessages {
  private readonly kept: string[] = [];
  private chars = 0;
  private left = 0;

  add(text: string): void {
    const cut = text.length > MAX_ONE_MESSAGE_CHARS ? `${text.slice(0, MAX_ONE_MESSAGE_CHARS)}…` : text;
    if (this.left > 0 || this.kept.length === MAX_MESSAGES || this.chars + cut.length > MAX_MESSAGE_CHARS) {
      this.left++;
      return;
    }
    this.kept.push(cut);
    this.chars += cut.length;
  }

  /** The messages kept, in the order they came, then a line that tells how many were left out. */
  list(): string[] {
    if (this.left === 0) return this.kept;
    return [...this.kept, this.left === 1 ? "Se omitió 1 mensaje más." : `Se omitieron ${this.left} mensajes más.`];
  }
}
