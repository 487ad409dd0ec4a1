#!/usr/bin/env bash
# Table page benchmark, run by hand: 1000-row pages of a ~10-column table on PostgreSQL and
# MariaDB read through the service (HTTP, JSON) and directly with the driver, and the
# service's memory idle and after 1000 page reads. Starts private servers and a service of
# its own; removes them at the end.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
(cd "$root/service" && node build.mjs >/dev/null)

work=$(mktemp -d /tmp/tolvanex-bench-pages.XXXXXX)
cleanup() {
  bash "$root/scripts/servers/postgres.sh" stop "$work" || true
  bash "$root/scripts/servers/mariadb.sh" stop "$work" || true
  rm -rf "$work"
}
trap cleanup EXIT
# shellcheck source=/dev/null
source <(bash "$root/scripts/servers/postgres.sh" start "$work"; bash "$root/scripts/servers/mariadb.sh" start "$work")
BENCH_DIR=$work node "$root/bench/service/pages.mjs" "$@"
