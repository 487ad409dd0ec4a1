#!/usr/bin/env bash
# with-servers.sh SCRIPT ARGS…: builds the service, starts private PostgreSQL and MariaDB
# servers in a fresh folder, runs the node SCRIPT with ARGS and BENCH_DIR set to that folder
# (plus the servers' TOLVANEX_TEST_* variables), and removes servers and folder at the end.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
script=$1
shift
(cd "$root/service" && node build.mjs >/dev/null)

work=$(mktemp -d "/tmp/tolvanex-bench-$(basename "$script" .mjs).XXXXXX")
cleanup() {
  bash "$root/scripts/servers/postgres.sh" stop "$work" || true
  bash "$root/scripts/servers/mariadb.sh" stop "$work" || true
  rm -rf "$work"
}
trap cleanup EXIT
# shellcheck source=/dev/null
source <(bash "$root/scripts/servers/postgres.sh" start "$work"; bash "$root/scripts/servers/mariadb.sh" start "$work")
BENCH_DIR=$work node "$script" "$@"
