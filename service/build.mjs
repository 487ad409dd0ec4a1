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
  logLevel: "warning",
  write: false,
});

for (const file of result.outputFiles) {
  mkdirSync(dirname(file.path), { recursive: true });
  const temp = `${file.path}.${process.pid}.tmp`;
  writeFileSync(temp, file.contents);
  renameSync(temp, file.path);
}
