#!/usr/bin/env bash
# Start-up time and memory of the desktop host against a blank GTK 4 + WebKitGTK window
# (blank_window.cpp, 1440 × 900, about:blank) under the same rendering settings, all in the
# same run, under Xvfb in a private network namespace, with the built host and its embedded UI.
#
#   bash bench/host/startup.sh [RUNS]    (5 runs per case by default; run `make build` first)
#   BENCH_HOST=path/to/tolvanex-db bash bench/host/startup.sh    (another build of the host)
#
# For each rendering (software: GTK's cairo renderer and WebKit without compositing, which the
# host picks for software GL as here; hardware: GTK's and WebKit's defaults), the time from
# launch until
#   - "blank window":     the blank window has loaded about:blank;
#   - "one-line page":    the same window has loaded a line of text and a one-line script (the
#                         least any real document costs: WebKit's first document, its script
#                         engine);
#   - "UI, no scripts":   the same window has loaded the UI as it looks at start, without its
#                         scripts (taken from Chromium, served by the real service): what the
#                         document and its drawing cost before any script of the app runs;
#   - "service running":  the UI in the host's window sends its first request to the service
#                         (a stand-in that logs each request with its time), already listening;
#   - "host starts it":   the same, with the host launching the stand-in and waiting for it;
# then the PSS (libraries shared fairly) and RSS of the window's process with its WebKit
# processes after the last run of each case. Ratios are against the blank window and, for the
# app, the one-line page. Last, how long the real service bundle takes to answer on its port.
runs=${1:-5}
# shellcheck source-path=SCRIPTDIR source=bench_sandbox.sh
source "$(dirname "$0")/bench_sandbox.sh" "$@"
# shellcheck disable=SC2046
g++ -std=c++20 -O2 "$root/bench/host/blank_window.cpp" -o "$work/blank-window" \
  $(pkg-config --cflags --libs gtk4 webkitgtk-6.0)

now_ms() { date +%s%3N; }
answers() { (exec 3<>/dev/tcp/127.0.0.1/$TOLVANEX_PORT) 2>/dev/null; }
# first_event FILE WORD START: the time after WORD in the first such line with a time from START
# on (a request of the previous run may still be logged after this one started).
first_event() { awk -v w="$2" -v s="$3" '$1 == w && $2 >= s && t == "" {t = $2} END {print t}' "$1" 2>/dev/null; }
wait_for_event() {
  for _ in {1..600}; do [[ -n $(first_event "$@") ]] && return; sleep 0.05; done
  { echo "no '$2' within 30 s; the last output of the program:"; tail -n 20 "$work/stderr"; } >&2
  exit 1
}
kib() { awk -v k="$2" '$1 == k":" {s += $2} END {print s + 0}' "/proc/$1/$3" 2>/dev/null || echo 0; }
descendants() { local c; for c in $(pgrep -P "$1"); do echo "$c"; descendants "$c"; done; }

# memory PID: one line per process kind and a total line, each "name rss_kib pss_kib".
memory() {
  { echo "$1"; descendants "$1"; } | while read -r p; do
    local name; name=$(cat "/proc/$p/comm" 2>/dev/null) || continue
    case $name in tolvanex-db | blank-window | WebKitWebProces* | WebKitNetworkPr*) ;; *) continue ;; esac
    echo "$name $(kib "$p" VmRSS status) $(kib "$p" Pss smaps_rollup)"
  done | awk '{r[$1] += $2; p[$1] += $3; R += $2; P += $3} END {for (n in r) print n, r[n], p[n]; print "total", R, P}'
}

# one_run LAST EVENT-LOG WORD COMMAND...: prints the milliseconds from launch to the first WORD
# line of EVENT-LOG (the command's standard output goes to $work/stdout); after the last run,
# the memory goes to $work/memory.
one_run() {
  local last=$1 events=$2 word=$3; shift 3
  local start; start=$(now_ms)
  "$@" >>"$work/stdout" 2>>"$work/stderr" &
  local app=$!
  wait_for_event "$events" "$word" "$start"
  echo $(($(first_event "$events" "$word" "$start") - start))
  if [[ $last == yes ]]; then sleep 2; memory "$app" >"$work/memory"; fi
  kill -TERM "$app"; wait "$app" || true
}

one_line_page='data:text/html,<p>Tolvanex_DB</p><script>document.title = String(Date.now())</script>'
median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)], v[1], v[NR], NR}'; }

# run_case LABEL EVENT-LOG WORD COMMAND...: prints the case's times and memory, ratios against
# the blank window's and, for the app's cases, the one-line page's (kept in blank_* and page_*
# by the first two cases of a block).
run_case() {
  local label=$1; shift
  local i med min max count
  read -r med min max count < <(for ((i = 1; i <= runs; i++)); do
    one_run "$([[ $i -eq $runs ]] && echo yes || echo no)" "$@"
  done | median)
  local rss pss; read -r rss pss < <(awk '$1 == "total" {print $2, $3}' "$work/memory")
  if [[ $label == "blank window" ]]; then blank_ms=$med blank_rss=$rss blank_pss=$pss; fi
  local page=no
  if [[ $label == "one-line page" ]]; then page_ms=$med page_pss=$pss; elif [[ $label != "blank window" ]]; then page=yes; fi
  awk -v l="$label" -v m="$med" -v lo="$min" -v hi="$max" -v n="$count" -v bm="$blank_ms" -v pm="${page_ms:-0}" -v pg=$page \
    'BEGIN {printf "  %-16s median %5d ms (min %d, max %d, %d runs) = %.2f× the blank", l, m, lo, hi, n, m / bm
            if (pg == "yes") printf ", %.2f× the one-line page", m / pm; print ""}'
  awk -v p="$pss" -v bp="$blank_pss" -v r="$rss" -v br="$blank_rss" -v pp="${page_pss:-0}" -v pg=$page \
    'BEGIN {printf "      %-18s PSS %6.1f MiB = %.2f×", "all processes", p / 1024, p / bp
            if (pg == "yes") printf " (%.2f× the one-line page)", p / pp
            printf "   RSS %6.1f MiB = %.2f×\n", r / 1024, r / br}'
  sort "$work/memory" | awk '$1 != "total" {printf "      %-18s PSS %6.1f MiB   RSS %6.1f MiB\n", $1, $3 / 1024, $2 / 1024}'
}

# serve_still_ui: starts the real service on the port, serving a copy of the UI with still.html,
# the UI as Chromium shows it at start with its scripts taken out (made once); sets `real`.
serve_still_ui() {
  [[ -d $work/still ]] || cp -r "$bundle/web/dist" "$work/still"
  TOLVANEX_DIST_PATH="$work/still" "$bundle/runtime/bin/node" "$bundle/server.bundle.cjs" >>"$work/real.log" 2>&1 &
  real=$!
  pids+=("$real")
  for _ in {1..300}; do answers && break; sleep 0.05; done
  [[ -f $work/still/still.html ]] && return
  chromium --headless --no-sandbox --disable-gpu --virtual-time-budget=5000 --dump-dom \
    "http://127.0.0.1:$TOLVANEX_PORT/" 2>/dev/null | sed -E 's#<script[^>]*>[^<]*</script>##g' >"$work/still/still.html"
  grep -q cm-line "$work/still/still.html" || { echo "Chromium did not draw the UI" >&2; exit 1; }
}

stop_port_owner() {
  kill -TERM "$1"; wait "$1" 2>/dev/null || true
  for _ in {1..100}; do answers || break; sleep 0.05; done
}

# block NAME HOST-ENV BLANK-ENV...: the cases under one rendering.
block() {
  local name=$1 host_env=$2; shift 2
  echo "$name rendering ($runs runs per case)"
  run_case "blank window" "$work/stdout" loaded env "$@" "$work/blank-window"
  run_case "one-line page" "$work/stdout" loaded env "$@" "$work/blank-window" "$one_line_page"
  serve_still_ui
  run_case "UI, no scripts" "$work/stdout" loaded env "$@" "$work/blank-window" "http://127.0.0.1:$TOLVANEX_PORT/still.html"
  stop_port_owner "$real"
  node "$resources/server.bundle.cjs" >>"$work/running.log" 2>&1 &
  local service=$!
  pids+=("$service")  # ended with the sandbox should a case fail
  for _ in {1..100}; do answers && break; sleep 0.05; done
  run_case "service running" "$work/running.log" request env "$host_env" "$work/app/bin/tolvanex-db"
  stop_port_owner "$service"
  run_case "host starts it" "$log" request env "$host_env" "$work/app/bin/tolvanex-db"
}

block software TOLVANEX_RENDERING=software GSK_RENDERER=cairo WEBKIT_DISABLE_COMPOSITING_MODE=1
block hardware TOLVANEX_RENDERING=hardware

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
read -r med min max count < <(printf '%s\n' "${times[@]}" | median)
echo "Real service bundle, launch to port answering: median $med ms (min $min, max $max, $count runs)"
