#!/usr/bin/env bash
# Table-open benchmark, run by hand after building the UI: a 100,000-row table opened in the
# UI on PostgreSQL, MariaDB and SQLite, click to page painted beside the service's durationMs,
# and the cost of the row count apart. BENCH_PAGES sets the 1000-row pages timed (8).
set -euo pipefail
dir=$(cd "$(dirname "$0")" && pwd)
exec bash "$dir/../lib/with-servers.sh" "$dir/table-open-bench.mjs" "$@"
