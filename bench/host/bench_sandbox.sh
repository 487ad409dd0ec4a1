# shellcheck shell=bash
# Sourced by the host benchmarks, with their arguments: the private desktop of the host's
# integration tests (the benchmark runs again inside it), the host to measure (BENCH_HOST, else
# the built one), a scratch folder `work` removed at the end with every process in `pids`, the
# app folder laid out with the stand-in service, the host's `log` and the X display. Sets `root`,
# `binary`, `bundle` (the built resources), `work`, `pids`, `resources` and `log`.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# The host, the stand-in and the real service all read the same port.
export TOLVANEX_PORT=${TOLVANEX_PORT:-8791}
# shellcheck source=../../host/tests/integration/desktop_sandbox.sh
source "$root/host/tests/integration/desktop_sandbox.sh"
sandbox_enter "$@"

binary=${BENCH_HOST:-$root/build/host/tolvanex-db}
bundle="$root/build/Tolvanex_DB/Resources/resources"
[[ -x $binary && -f $bundle/server.bundle.cjs ]] || { echo "run make build first" >&2; exit 1; }

work=$(mktemp -d /tmp/tolvanex-bench.XXXXXX)
pids=()
bench_cleanup() {
  set +e
  for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null; done
  sandbox_remove "$work"
}
trap bench_cleanup EXIT
sandbox_app_folder "$work" "$binary"
log="$XDG_STATE_HOME/com.tolvanex.db/Tolvanex_DB.log"
mkdir -p "$(dirname "$log")"
sandbox_display "$work" pids
