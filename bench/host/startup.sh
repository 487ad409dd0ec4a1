#!/usr/bin/env bash
# Start-up time and memory of the desktop host, measured under Xvfb in a private network
# namespace (so the fixed service port is free) with the built host and its embedded UI.
#
#   bash bench/host/startup.sh [RUNS]      (default 5 runs per case; run `make build` first)
#
# Time to the document: from launching the host until the UI in the window sends its first
# request to the service (a stand-in that logs each request with its time), for
#   - "service running":  the stand-in was already listening;
#   - "host starts it":   the host launches the stand-in as its service and waits for it.
# Then the resident memory (RSS, and PSS, which shares libraries fairly) of the host and its
# WebKit processes, and how long the real service bundle takes to answer on its port.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
runs=${1:-5}
# The host, the stand-in and the real service all read the same port.
export TOLVANEX_PORT=${TOLVANEX_PORT:-8791}
# shellcheck source-path=SCRIPTDIR source=../../host/tests/integration/desktop_sandbox.sh
source "$root/host/tests/integration/desktop_sandbox.sh"
sandbox_enter "$@"

binary="$root/build/host/tolvanex-db"
bundle="$root/build/Tolvanex_DB/Resources/resources"
[[ -x $binary && -f $bundle/server.bundle.cjs ]] || { echo "run make build first" >&2; exit 1; }

work=$(mktemp -d /tmp/tolvanex-bench.XXXXXX)
pids=()
cleanup() {
  set +e
  for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null; done
  sandbox_remove "$work"
}
trap cleanup EXIT
sandbox_app_folder "$work" "$binary"
log="$XDG_STATE_HOME/com.tolvanex.db/Tolvanex_DB.log"
sandbox_display "$work" pids

now_ms() { date +%s%3N; }
answers() { (exec 3<>/dev/tcp/127.0.0.1/$TOLVANEX_PORT) 2>/dev/null; }
# first_request FILE: the time of the first request logged after the last launch marker.
first_request() { awk '/^launch/ {t = ""} /^request/ && t == "" {t = $2} END {print t}' "$1"; }
wait_for_request() {
  for _ in {1..300}; do [[ -n $(first_request "$1") ]] && return; sleep 0.05; done
  echo "no request from the window within 15 s" >&2; exit 1
}
kib() { awk -v k="$2" '$1 == k":" {s += $2} END {print s + 0}' "/proc/$1/$3" 2>/dev/null || echo 0; }
descendants() { local c; for c in $(pgrep -P "$1"); do echo "$c"; descendants "$c"; done; }

memory() { # host pid: prints "name rss_kib pss_kib" per process kind
  { echo "$1"; descendants "$1"; } | while read -r p; do
    local name; name=$(cat "/proc/$p/comm" 2>/dev/null) || continue
    case $name in tolvanex-db | WebKitWebProces* | WebKitNetworkPr*) ;; *) continue ;; esac
    echo "$name $(kib "$p" VmRSS status) $(kib "$p" Pss smaps_rollup)"
  done | awk '{r[$1] += $2; p[$1] += $3} END {for (n in r) printf "    %-22s RSS %7.1f MiB   PSS %7.1f MiB\n", n, r[n] / 1024, p[n] / 1024}'
}

# one_run MODE REQUEST-LOG: prints the milliseconds from launch to the first request.
one_run() {
  echo "launch" >>"$2"
  local start; start=$(now_ms)
  "$work/app/bin/tolvanex-db" >/dev/null 2>&1 &
  local app=$!
  wait_for_request "$2"
  echo $(($(first_request "$2") - start))
  if [[ $1 == last ]]; then sleep 2; memory "$app" >"$work/memory"; fi
  kill -TERM "$app"; wait "$app" || true
}

stats() { sort -n | awk '{v[NR] = $1} END {printf "median %d ms (min %d, max %d, %d runs)\n", v[int((NR + 1) / 2)], v[1], v[NR], NR}'; }

run_case() { # request-log
  for ((i = 1; i <= runs; i++)); do one_run "$([[ $i -eq $runs ]] && echo last || echo run)" "$1"; done | stats
}

echo "Host start-up to the document's first request ($runs runs each; the first run also warms the caches)"
node "$resources/server.bundle.cjs" >>"$work/running.log" 2>&1 &
pids+=($!)
for _ in {1..100}; do answers && break; sleep 0.05; done
echo "  service running:  $(run_case "$work/running.log")"
cat "$work/memory"
kill -TERM "${pids[-1]}"; wait "${pids[-1]}" 2>/dev/null || true
for _ in {1..100}; do answers || break; sleep 0.05; done

mkdir -p "$(dirname "$log")"
echo "  host starts it:   $(run_case "$log")"
cat "$work/memory"

times=()
for ((i = 1; i <= runs; i++)); do
  start=$(now_ms)
  TOLVANEX_DIST_PATH="$bundle/web/dist" "$bundle/runtime/bin/node" "$bundle/server.bundle.cjs" >/dev/null 2>&1 &
  service=$!
  for _ in {1..1500}; do answers && break; sleep 0.01; done
  times+=($(($(now_ms) - start)))
  answers || { echo "the service bundle did not answer within 15 s" >&2; kill -KILL "$service"; exit 1; }
  kill -KILL "$service"; wait "$service" 2>/dev/null || true
done
echo "Real service bundle, launch to port answering: $(printf '%s\n' "${times[@]}" | stats)"
