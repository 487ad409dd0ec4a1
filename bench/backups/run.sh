#!/usr/bin/env bash
# Backup benchmark, run by hand: a ~100 MB database of each engine backed up through the
# service and with the engine's own tool (pg_dump, mariadb-dump, sqlite3 .backup).
# BENCH_ROWS sets the rows per engine (800000 by default).
set -euo pipefail
dir=$(cd "$(dirname "$0")" && pwd)
command -v sqlite3 >/dev/null || { apt-get update -qq && apt-get install -y -qq sqlite3 >/dev/null; }
exec bash "$dir/../lib/with-servers.sh" "$dir/bench.mjs" "$@"
