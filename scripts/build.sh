#!/usr/bin/env bash
# Builds the UI, the service and the host, then assembles the application folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
(cd ui && npm run --silent build)
(cd service && npm run --silent build)
cmake -S host -B build/host -DCMAKE_BUILD_TYPE=Release -DTOLVANEX_UI_DIST="$root/ui/dist" >/dev/null
cmake --build build/host -j"$(nproc)" >/dev/null
bash scripts/assemble.sh
