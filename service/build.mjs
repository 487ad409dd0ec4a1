// Bundles the service into dist/server.bundle.cjs. Native modules stay outside the bundle
// and ship beside it in node_modules.
import { build } from "esbuild";

await build({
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
});
