#!/usr/bin/env bash
# What drawing costs the desktop host and its web process: CPU while the SQL editor has the focus
# and nothing else happens (its caret blinks), CPU per character typed into it, the host's CPU
# once nothing blinks, and its memory while the editor has the focus and once the window has
# been still for a few seconds.
# Under Xvfb in a private network namespace, with the built host, its embedded UI and the
# stand-in service, for software rendering (what the host picks for software GL, as here) and
# hardware rendering.
#
#   bash bench/host/drawing.sh [RUNS]    (3 runs per rendering by default; run `make build` first)
#   BENCH_HOST=path/to/tolvanex-db bash bench/host/drawing.sh    (another build of the host)
runs=${1:-3}
# shellcheck source-path=SCRIPTDIR source=bench_sandbox.sh
source "$(dirname "$0")/bench_sandbox.sh" "$@"
cp -r "$bundle/web/dist/." "$resources/web/dist/"

TEXT="SELECT nombre, email FROM clientes WHERE saldo > 1000 ORDER BY nombre LIMIT 50;"
STILL_S=10 # editor focused, nothing typed
QUIET_S=8  # out of the editor
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; } # CPU of a process, in 10 ms ticks
pss_mib() { awk '$1 == "Pss:" {printf "%.1f", $2 / 1024}' "/proc/$1/smaps_rollup"; }
descendants() { local c; for c in $(pgrep -P "$1"); do echo "$c"; descendants "$c"; done; }
median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

# one_run HOST-ENV: prints "idle_host idle_web type_host type_web pss_focused pss_still
# still_host" (CPU in ticks over the periods below, PSS in MiB).
one_run() {
  rm -f "$log"
  env "$1" "$work/app/bin/tolvanex-db" >"$work/stdout" 2>"$work/stderr" &
  local app=$! web=""
  # The page has asked for its state: a few seconds more and it has drawn and settled.
  for _ in {1..300}; do grep -qs "GET /api/app-state" "$log" && break; sleep 0.1; done
  sleep 5
  for p in $(descendants "$app"); do [[ $(cat "/proc/$p/comm") == WebKitWebProces ]] && web=$p; done
  [[ -n $web ]] || { echo "no web process; the host's output:" >&2; tail -n 20 "$work/stderr" >&2; exit 1; }
  # The editor fills the upper middle of the window's content.
  eval "$(xdotool search --sync --onlyvisible --class com.tolvanex.db getwindowgeometry --shell | grep -E '^(X|Y)=')"
  xdotool mousemove $((X + 800)) $((Y + 300)) click 1
  sleep 2
  local h0 w0; h0=$(ticks "$app"); w0=$(ticks "$web")
  sleep "$STILL_S"
  local idle_host=$(($(ticks "$app") - h0)) idle_web=$(($(ticks "$web") - w0))
  local focused; focused=$(pss_mib "$app")
  xdotool key ctrl+a BackSpace
  sleep 2
  h0=$(ticks "$app"); w0=$(ticks "$web")
  xdotool type --delay 50 "$TEXT"
  sleep 5
  local type_host=$(($(ticks "$app") - h0)) type_web=$(($(ticks "$web") - w0))
  xdotool key Escape
  xdotool mousemove $((X + 800)) $((Y + 850)) click 1 # out of the editor: nothing blinks
  sleep 2
  h0=$(ticks "$app")
  sleep "$QUIET_S"
  echo "$idle_host $idle_web $type_host $type_web $focused $(pss_mib "$app") $(($(ticks "$app") - h0))"
  kill -TERM "$app"; wait "$app" || true
}

report() {
  local name=$1 host_env=$2 i
  for ((i = 1; i <= runs; i++)); do one_run "$host_env"; done >"$work/runs"
  col() { awk -v c="$1" '{print $c}' "$work/runs" | median; }
  echo "$name rendering (medians of $runs runs)"
  awk -v h="$(col 1)" -v w="$(col 2)" -v s=$STILL_S \
    'BEGIN {printf "  editor focused, still:  host %4.1f %%  web process %4.1f %% of a core\n", h * 10 / s / 10, w * 10 / s / 10}'
  awk -v h="$(col 3)" -v w="$(col 4)" -v n=${#TEXT} \
    'BEGIN {printf "  typing %d characters:   host %4.1f ms  web process %4.1f ms of CPU per character\n", n, h * 10 / n, w * 10 / n}'
  awk -v h="$(col 7)" -v s=$QUIET_S 'BEGIN {printf "  window still:           host %4.1f %% of a core\n", h * 10 / s / 10}'
  echo "  host PSS: $(col 5) MiB with the editor focused, $(col 6) MiB with the window still"
}

report software TOLVANEX_RENDERING=software
report hardware TOLVANEX_RENDERING=hardware
