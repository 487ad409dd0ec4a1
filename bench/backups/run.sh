#!/usr/bin/env bash
# Backup and restore benchmark, run by hand: a ~100 MB database of each engine backed up and
# restored through the service and with the engine's own tools (pg_dump, mariadb-dump,
# sqlite3 .backup, psql, mariadb).
# BENCH_ROWS sets the rows per engine (800000 by default).
set -euo pipefail
dir=$(cd "$(dirname "$0")" && pwd)
command -v sqlite3 >/dev/null || { apt-get update -qq && apt-get install -y -qq sqlite3 >/dev/null; }
exec bash "$dir/../lib/with-servers.sh" "$dir/bench.mjs" "$@"
