#!/usr/bin/env bash
# Backup benchmark, run by hand: a ~100 MB database of each engine backed up through the
# service and with the engine's own tool (pg_dump, mariadb-dump, sqlite3 .backup).
# Starts private PostgreSQL and MariaDB servers and a service of its own; removes them at the end.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
command -v sqlite3 >/dev/null || { apt-get update -qq && apt-get install -y -qq sqlite3 >/dev/null; }
(cd "$root/service" && node build.mjs >/dev/null)

work=$(mktemp -d /tmp/tolvanex-bench-backups.XXXXXX)
cleanup() {
  bash "$root/scripts/servers/postgres.sh" stop "$work" || true
  bash "$root/scripts/servers/mariadb.sh" stop "$work" || true
  rm -rf "$work"
}
trap cleanup EXIT
# shellcheck source=/dev/null
source <(bash "$root/scripts/servers/postgres.sh" start "$work"; bash "$root/scripts/servers/mariadb.sh" start "$work")
BENCH_DIR=$work node "$root/bench/backups/bench.mjs" "$@"
