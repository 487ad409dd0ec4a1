#!/usr/bin/env bash
# Table page benchmark, run by hand: 1000-row pages of a ~10-column table on PostgreSQL and
# MariaDB read through the service (HTTP, JSON) and directly with the driver, and the
# service's memory idle and after 1000 page reads. BENCH_READS sets the timed reads (100).
set -euo pipefail
dir=$(cd "$(dirname "$0")" && pwd)
exec bash "$dir/../lib/with-servers.sh" "$dir/pages.mjs" "$@"
