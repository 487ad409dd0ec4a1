#!/usr/bin/env bash
# Starts the desktop app; without a display, serves the UI from the private service for a browser.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
app="$root/build/Tolvanex_DB"
if [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
  exec "$app/bin/tolvanex-db"
fi
res="$app/Resources/resources"
port=${TOLVANEX_PORT:-8791}
echo "No display found: serving Tolvanex_DB for a browser. Open http://127.0.0.1:$port/ (Ctrl+C to stop)."
# A small young generation keeps the service's memory low, as the host starts it (bench/service).
NODE_OPTIONS=--max-semi-space-size=2 TOLVANEX_DIST_PATH="$res/web/dist" TOLVANEX_PORT=$port \
  exec "$res/runtime/bin/node" "$res/server.bundle.cjs"
