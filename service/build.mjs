// Bundles the service into dist/server.bundle.cjs. Native modules stay outside the bundle
// and ship beside it in node_modules. Files are replaced by a rename, so a service started
// while a build runs never reads half a bundle.
import { build } from "esbuild";
import { mkdirSync, renameSync, writeFileSync } from "node:fs";
import { dirname } from "node:path";

const result = await build({
  entryPoints: ["src/main.ts"],
  outfile: "dist/server.bundle.cjs",
  bundle: true,
  platform: "node",
  target: "node20",
  format: "cjs",
  external: ["better-sqlite3", "@napi-rs/keyring"],
  loader: { ".node": "copy" },
  sourcemap: "linked",
  // Names stay readable in stack traces; the rest is compacted, since the runtime keeps the
  // bundle's whole text in memory.
  minifyWhitespace: true,
  minifySyntax: true,
  logLevel: "warning",
  write: false,
});

for (const file of result.outputFiles) {
  mkdirSync(dirname(file.path), { recursive: true });
  const temp = `${file.path}.${process.pid}.tmp`;
  writeFileSync(temp, file.path.endsWith(".cjs") ? asciiOnly(file.text) : file.contents);
  renameSync(temp, file.path);
}

/** esbuild leaves a few characters of the drivers' regular expressions unescaped; a single one
 *  makes V8 keep the whole bundle's text at two bytes a character, in the service and again in
 *  each SQLite worker. An escape means the same character in code, strings and expressions. */
function asciiOnly(code) {
  return code.replace(/[^\x00-\x7f]/g, (c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, "0")}`);
}
