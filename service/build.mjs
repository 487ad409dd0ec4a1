// Bundles the service into dist/server.bundle.cjs, and the network drivers into one file per
// family under dist/drivers/, required on first use: the runtime keeps a loaded file's whole
// text in memory, so a service (or a SQLite worker, which runs the same bundle) that never
// talks to PostgreSQL, MySQL or SSH never holds their 1.7 MB of code. Native modules stay
// outside and ship beside the bundle in node_modules. Files are replaced by a rename, so a
// service started while a build runs never reads half a bundle.
import { build } from "esbuild";
import { mkdirSync, renameSync, writeFileSync } from "node:fs";
import { dirname } from "node:path";

/** Each family's file and the packages it holds, as the service's code imports them. */
const DRIVERS = {
  postgres: ["pg", "pg-cursor", "pg-copy-streams"],
  mysql: ["mysql2", "mysql2/promise"],
  ssh: ["ssh2"],
};
const familyOf = new Map(Object.entries(DRIVERS).flatMap(([family, names]) => names.map((name) => [name, family])));

const common = {
  bundle: true,
  platform: "node",
  target: "node20",
  format: "cjs",
  loader: { ".node": "copy" },
  sourcemap: "linked",
  // Names stay readable in stack traces; the rest is compacted, since the runtime keeps the
  // bundle's whole text in memory.
  minifyWhitespace: true,
  minifySyntax: true,
  logLevel: "warning",
  write: false,
};

/** In the service's bundle, each driver package is a member of its family's file. */
const driverFiles = {
  name: "driver-files",
  setup(build) {
    build.onResolve({ filter: /^[^./]/ }, ({ path }) =>
      familyOf.has(path) ? { path, namespace: "driver" } : undefined,
    );
    build.onLoad({ filter: /.*/, namespace: "driver" }, ({ path }) => ({
      contents: `module.exports = require("./drivers/${familyOf.get(path)}.cjs")[${JSON.stringify(path)}];`,
      loader: "js",
    }));
    build.onResolve({ filter: /^\.\/drivers\// }, ({ path }) => ({ path, external: true }));
  },
};

const service = build({
  ...common,
  entryPoints: ["src/main.ts"],
  outfile: "dist/server.bundle.cjs",
  external: ["better-sqlite3", "@napi-rs/keyring"],
  plugins: [driverFiles],
});

const families = Object.entries(DRIVERS).map(([family, names]) =>
  build({
    ...common,
    stdin: {
      contents: `module.exports = {${names.map((name) => `${JSON.stringify(name)}: require(${JSON.stringify(name)})`).join(", ")}};`,
      resolveDir: ".",
      sourcefile: `${family}-drivers.js`,
    },
    outfile: `dist/drivers/${family}.cjs`,
  }),
);

const outputs = (await Promise.all([service, ...families])).flatMap((result) => result.outputFiles);
for (const file of outputs) {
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
