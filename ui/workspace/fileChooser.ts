// The desktop's file chooser, which the window offers the page: a browser's file input never
// tells where the chosen file lives, and a SQLite profile is that path. A page in a browser has
// no such chooser.

interface ChooserChannel {
  postMessage(held: string): Promise<unknown>;
}

function channel(): ChooserChannel | undefined {
  return (window as { webkit?: { messageHandlers?: { chooseFile?: ChooserChannel } } }).webkit?.messageHandlers
    ?.chooseFile;
}

/** Whether the page runs in the window, which has the chooser. */
export function canChooseFile(): boolean {
  return channel() !== undefined;
}

/** The path of the file the user chose, starting beside `held`; null when they cancelled. */
export async function chooseFile(held: string): Promise<string | null> {
  const chosen = await channel()?.postMessage(held);
  return typeof chosen === "string" && chosen !== "" ? chosen : null;
}
