import { execFileSync } from "node:child_process";
import { readdirSync, statSync } from "node:fs";
import { join } from "node:path";

const root = join(import.meta.dirname, "..");
const bundle = join(root, "dist", "server.bundle.cjs");

/** The tests run the bundled service; bundle it once when it is missing or older than a source. */
export default function setup(): void {
  const built = mtime(bundle);
  const newest = Math.max(mtime(join(root, "build.mjs")), ...sourceFiles(join(root, "src")).map(mtime));
  if (built >= newest) return;
  execFileSync(process.execPath, ["build.mjs"], { cwd: root, stdio: "inherit" });
}

function sourceFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) =>
    entry.isDirectory() ? sourceFiles(join(dir, entry.name)) : [join(dir, entry.name)],
  );
}

function mtime(path: string): number {
  try {
    return statSync(path).mtimeMs;
  } catch {
    return 0;
  }
}
