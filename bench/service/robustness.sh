#!/usr/bin/env bash
# Robustness figures, run by hand: the session poll while the secret store checks 100, 300
# and 1000 ids, kills during app-state writes, a cross-site image request for a backup
# download, junk app-state entries, and bursts of 1000 and 3000 concurrent requests. Runs in
# a private D-Bus session with its own Secret Service. Arguments pick parts: kills download
# junk burst keyring.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
if [[ -z ${TOLVANEX_BENCH_BUS:-} ]]; then
  exec env TOLVANEX_BENCH_BUS=1 dbus-run-session -- bash "$0" "$@"
fi
(cd "$root/service" && node build.mjs >/dev/null)
work=$(mktemp -d /tmp/tolvanex-bench-robustness.XXXXXX)
cleanup() {
  bash "$root/scripts/servers/keyring.sh" stop "$work" || true
  rm -rf "$work"
}
trap cleanup EXIT
# shellcheck source=/dev/null
source <(bash "$root/scripts/servers/keyring.sh" start "$work")
BENCH_DIR=$work node "$root/bench/service/robustness.mjs" "$@"
