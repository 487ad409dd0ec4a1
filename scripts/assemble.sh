#!/usr/bin/env bash
# Lays out the application folder build/Tolvanex_DB from the host, service and UI builds:
#   bin/tolvanex-db
#   Resources/icons/hicolor/ (the application icon in its sizes, as an icon theme folder)
#   Resources/resources/{runtime/bin/node, server.bundle.cjs (+ the files beside it, drivers/),
#                        node_modules/ (the service's native modules), web/dist/}
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
app="$root/build/Tolvanex_DB"
service_dist="$root/service/dist"

for need in "$root/build/host/tolvanex-db" "$service_dist/server.bundle.cjs" "$root/ui/dist/index.html"; do
  [[ -f "$need" ]] || { echo "assemble: $need is missing; build the host, service and UI first" >&2; exit 1; }
done

# Built beside the old folder and swapped in, so a running copy is never half replaced.
next="$app.next"
rm -rf "$next"
res="$next/Resources/resources"
mkdir -p "$next/bin" "$res/runtime/bin" "$res/web"
cp "$root/build/host/tolvanex-db" "$next/bin/tolvanex-db"
# Every size drawn from the one vector icon; the window and the desktop's menus take them.
icons="$next/Resources/icons/hicolor"
mkdir -p "$icons/scalable/apps"
cp "$root/host/icons/com.tolvanex.db.svg" "$icons/scalable/apps/"
for size in 16 24 32 48 64 128 256 512; do
  mkdir -p "$icons/${size}x$size/apps"
  rsvg-convert -w "$size" -h "$size" "$root/host/icons/com.tolvanex.db.svg" \
    -o "$icons/${size}x$size/apps/com.tolvanex.db.png"
done
# The service's native modules are built for this Node, so the same Node ships.
cp "$(readlink -f "$(command -v node)")" "$res/runtime/bin/node"
# The bundle, the drivers' files it loads on first use and what esbuild copied beside them
# (native helpers loaded by relative path).
find "$service_dist" -maxdepth 1 -type f -exec cp {} "$res/" \;
cp -r "$service_dist/drivers" "$res/drivers"
cp -r "$root/ui/dist" "$res/web/dist"

# The modules kept outside the bundle, with what they need at run time.
node "$root/scripts/copy-native-modules.mjs" "$root/service/node_modules" "$res/node_modules" \
  better-sqlite3 @napi-rs/keyring

rm -rf "$app"
mv "$next" "$app"
