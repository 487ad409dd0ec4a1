// Copies the named packages of a node_modules folder, with everything they need at run time
// (their dependencies and the optional ones that are installed, such as a platform's binary),
// leaving out the sources and intermediate files of native builds.
//   node copy-native-modules.mjs FROM-node_modules TO-node_modules PACKAGE...
import { cpSync, existsSync, readFileSync, rmSync } from "node:fs";
import { join } from "node:path";

const [from, to, ...wanted] = process.argv.slice(2);
// Needed only to fetch or build a binary when the package is installed.
const installOnly = new Set(["prebuild-install", "node-gyp", "node-gyp-build"]);

const seen = new Set();
const queue = [...wanted];
while (queue.length > 0) {
  const name = queue.shift();
  if (seen.has(name) || installOnly.has(name)) continue;
  const source = join(from, name);
  if (!existsSync(source)) {
    if (wanted.includes(name)) throw new Error(`${name} is not installed in ${from}`);
    continue; // an optional dependency for another platform
  }
  seen.add(name);
  const manifest = JSON.parse(readFileSync(join(source, "package.json"), "utf8"));
  queue.push(...Object.keys({ ...manifest.dependencies, ...manifest.optionalDependencies }));

  const target = join(to, name);
  cpSync(source, target, { recursive: true });
  if (existsSync(join(source, "binding.gyp"))) {
    for (const part of ["src", "deps", "build/Release/obj", "build/Release/obj.target", "build/Release/.deps"]) {
      rmSync(join(target, part), { recursive: true, force: true });
    }
  }
}
console.log(`assemble: copied ${[...seen].sort().join(", ")}`);
