#!/usr/bin/env bash
# Whole-table CSV benchmark, run by hand: a 1,000,000-row table of each engine downloaded as
# CSV through the service against psql \copy, mariadb --batch and sqlite3 -csv.
# BENCH_ROWS sets the rows per engine (1000000), BENCH_ROUNDS the timed rounds (3).
set -euo pipefail
dir=$(cd "$(dirname "$0")" && pwd)
command -v sqlite3 >/dev/null || { apt-get update -qq && apt-get install -y -qq sqlite3 >/dev/null; }
exec bash "$dir/../lib/with-servers.sh" "$dir/bench.mjs" "$@"
