#!/usr/bin/env bash
# Table page benchmark, run by hand: 1000-row pages of a ~10-column table on PostgreSQL and
# MariaDB read through the service (HTTP, JSON), directly with the driver and as a saved reply
# from a server that only sends it (the floor of any HTTP/JSON service), SQLite pages, the
# service's launch time and its memory idle, after a SQLite-only session and after 1000 page
# reads. BENCH_READS sets the reads of each timed round (20); BENCH_NODE_OPTIONS the service's
# runtime options.
set -euo pipefail
dir=$(cd "$(dirname "$0")" && pwd)
exec bash "$dir/../lib/with-servers.sh" "$dir/pages.mjs" "$@"
