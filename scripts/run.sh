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
# The runtime options the host starts the service with (see host/src/supervisor.cpp).
NODE_OPTIONS=--max-semi-space-size=8 TOLVANEX_DIST_PATH="$res/web/dist" TOLVANEX_PORT=$port \
  exec "$res/runtime/bin/node" "$res/server.bundle.cjs"
