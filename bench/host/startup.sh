#!/usr/bin/env bash
# Start-up time and memory of the desktop host against a blank GTK 4 + WebKitGTK window, all
# measured in the same run under Xvfb in a private network namespace (so the service port is
# free), with the built host and its embedded UI.
#
#   bash bench/host/startup.sh [RUNS]      (default 5 runs per case; run `make build` first)
#
# Time to the document: from launching until
#   - "blank window":     the blank window (blank_window.cpp) has loaded about:blank;
#   - "service running":  the UI in the host's window sends its first request to the service
#                         (a stand-in that logs each request with its time), already listening;
#   - "host starts it":   the same, with the host launching the stand-in and waiting for it.
# The blank window runs under the rendering settings that the host chooses on this machine
# (its first line on standard error says which), and once more under GTK's and WebKit's
# defaults. Memory is the RSS and PSS (which shares libraries fairly) of the host or blank
# window with its WebKit processes, after the last run of each case. Last, how long the real
# service bundle takes to answer on its port.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
runs=${1:-5}
# The host, the stand-in and the real service all read the same port.
export TOLVANEX_PORT=${TOLVANEX_PORT:-8791}
# shellcheck source-path=SCRIPTDIR source=../../host/tests/integration/desktop_sandbox.sh
source "$root/host/tests/integration/desktop_sandbox.sh"
sandbox_enter "$@"

binary=${BENCH_HOST:-$root/build/host/tolvanex-db}  # BENCH_HOST: another build to compare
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
# shellcheck disable=SC2046
g++ -std=c++20 -O2 "$root/bench/host/blank_window.cpp" -o "$work/blank-window" \
  $(pkg-config --cflags --libs gtk4 webkitgtk-6.0)
sandbox_app_folder "$work" "$binary"
log="$XDG_STATE_HOME/com.tolvanex.db/Tolvanex_DB.log"
sandbox_display "$work" pids

now_ms() { date +%s%3N; }
answers() { (exec 3<>/dev/tcp/127.0.0.1/$TOLVANEX_PORT) 2>/dev/null; }
# first_event FILE WORD START: the time after WORD in the first such line with a time from START
# on (a request of the previous run may still be logged after this one started).
first_event() { awk -v w="$2" -v s="$3" '$1 == w && $2 >= s && t == "" {t = $2} END {print t}' "$1"; }
wait_for_event() {
  for _ in {1..300}; do [[ -n $(first_event "$@") ]] && return; sleep 0.05; done
  echo "no '$2' within 15 s" >&2; exit 1
}
kib() { awk -v k="$2" '$1 == k":" {s += $2} END {print s + 0}' "/proc/$1/$3" 2>/dev/null || echo 0; }
descendants() { local c; for c in $(pgrep -P "$1"); do echo "$c"; descendants "$c"; done; }

memory() { # pid: prints "name rss_kib pss_kib" per process kind, then the total
  { echo "$1"; descendants "$1"; } | while read -r p; do
    local name; name=$(cat "/proc/$p/comm" 2>/dev/null) || continue
    case $name in tolvanex-db | blank-window | WebKitWebProces* | WebKitNetworkPr*) ;; *) continue ;; esac
    echo "$name $(kib "$p" VmRSS status) $(kib "$p" Pss smaps_rollup)"
  done | awk '{r[$1] += $2; p[$1] += $3; R += $2; P += $3}
    END {for (n in r) printf "    %-22s RSS %7.1f MiB   PSS %7.1f MiB\n", n, r[n] / 1024, p[n] / 1024
         printf "    %-22s RSS %7.1f MiB   PSS %7.1f MiB\n", "total", R / 1024, P / 1024}'
}

# one_run LAST EVENT-LOG WORD COMMAND...: prints the milliseconds from launch to the first WORD
# line in EVENT-LOG; after the last run, also the memory into $work/memory.
one_run() {
  local last=$1 events=$2 word=$3; shift 3
  local start; start=$(now_ms)
  "$@" 2>>"$work/stderr" &
  local app=$!
  wait_for_event "$events" "$word" "$start"
  echo $(($(first_event "$events" "$word" "$start") - start))
  if [[ $last == yes ]]; then sleep 2; memory "$app" >"$work/memory"; fi
  kill -TERM "$app"; wait "$app" || true
}

stats() { sort -n | awk '{v[NR] = $1} END {printf "median %d ms (min %d, max %d, %d runs)", v[int((NR + 1) / 2)], v[1], v[NR], NR}'; }

run_case() { # label event-log word command...
  local label=$1; shift
  local i result
  result=$(for ((i = 1; i <= runs; i++)); do one_run "$([[ $i -eq $runs ]] && echo yes || echo no)" "$@"; done | stats)
  echo "  $(printf '%-30s' "$label:") $result"
  cat "$work/memory"
}

echo "Launch to the document ($runs runs each; the first run also warms the caches)"
blank() { "$work/blank-window" >>"$work/blank.log"; }
run_case "blank window, GTK defaults" "$work/blank.log" loaded blank

node "$resources/server.bundle.cjs" >>"$work/running.log" 2>&1 &
pids+=($!)
for _ in {1..100}; do answers && break; sleep 0.05; done
run_case "host, service running" "$work/running.log" request "$work/app/bin/tolvanex-db"
kill -TERM "${pids[-1]}"; wait "${pids[-1]}" 2>/dev/null || true
for _ in {1..100}; do answers || break; sleep 0.05; done

mkdir -p "$(dirname "$log")"
run_case "host starts it" "$log" request "$work/app/bin/tolvanex-db"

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
