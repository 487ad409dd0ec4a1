#!/usr/bin/env bash
# A 1,000,000-row query on each engine through the service and the UI, beside the servers'
# own command-line clients (see million-bench.mjs). Run by hand, as root, after building the
# UI; BENCH_ROWS changes the row count.
set -euo pipefail
dir=$(cd "$(dirname "$0")" && pwd)
exec bash "$dir/../lib/with-servers.sh" "$dir/million-bench.mjs" "$@"
