#!/usr/bin/env bash
# Starts the built host in a temporary application folder under Xvfb, with a stand-in service of
# its own, and checks one scenario.
#   app_test.sh SCENARIO PATH-OF-tolvanex-db
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=desktop_sandbox.sh
source "$(dirname "$0")/desktop_sandbox.sh"
# Each scenario runs in a sandbox of its own.
sandbox_enter "$@"

scenario=$1 binary=$2
port=8791
work=$(mktemp -d /tmp/tolvanex-app-test.XXXXXX)
started=()

cleanup() {
  set +e
  local pid
  for pid in "${started[@]}"; do kill -KILL "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
  pkill -KILL -f "$work/app/" 2>/dev/null || true
  sandbox_remove "$work"
}
trap cleanup EXIT
# The application folder, laid out as assembled, with the stand-in as the service.
sandbox_app_folder "$work" "$binary"
log_dir="$XDG_STATE_HOME/com.tolvanex.db"
log="$log_dir/Tolvanex_DB.log"

fail() {
  echo "FAIL ($scenario): $*" >&2
  # A window that cannot open the display may mean the test's X server went away.
  if [[ -n ${DISPLAY:-} ]] && ! xdotool getdisplaygeometry >/dev/null 2>&1; then
    echo "  the X server $DISPLAY no longer answers" >&2
  fi
  if [[ -f "$work/app.err" ]]; then sed 's/^/  app: /' "$work/app.err" >&2; fi
  if [[ -f "$log" ]]; then sed 's/^/  log: /' "$log" >&2; fi
  exit 1
}

# wait_until SECONDS WHAT COMMAND...: polls every 0.1 s.
wait_until() {
  local limit=$(($1 * 10)) what=$2 i; shift 2
  for ((i = 0; i < limit; i++)); do "$@" && return 0; sleep 0.1; done
  fail "timed out waiting for $what"
}
answers() { (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; }
not_answers() { ! answers; }
alive() { kill -0 "$1" 2>/dev/null; }
ended() { ! alive "$1"; }
log_has() { grep -q -- "$1" "$log" 2>/dev/null; }
window_shown() { xdotool search --onlyvisible --name '^Tolvanex_DB$' >/dev/null 2>&1; }
stand_in_running() { pgrep -f "$work/app/Resources/resources/server.bundle.cjs" >/dev/null; }
probed_since() { (($(wc -l <"$work/connections") > $1)); }
focused() { [[ $(xdotool getwindowfocus 2>/dev/null) == "$1" ]]; }

not_answers || fail "port $port is taken in a fresh network namespace"
sandbox_display "$work" started || fail "timed out waiting for Xvfb"

start_app() {
  "$work/app/bin/tolvanex-db" >"$work/app.out" 2>"$work/app.err" &
  app=$!
  started+=("$app")
}

# stop_app STATUS: SIGTERM, then the exit status must be STATUS.
stop_app() {
  kill -TERM "$app"
  wait_until 20 "the app to end" ended "$app"
  local status=0
  wait "$app" || status=$?
  [[ $status -eq $1 ]] || fail "exit status $status, expected $1"
}

# launch_again_and_see_it_end WHEN: a second launch beside the running copy ($app) ends at once
# with status 0; `app` names the first copy again afterwards. WHEN goes into the failure message.
launch_again_and_see_it_end() {
  local first=$app status=0
  start_app
  wait_until 20 "the second launch to end" ended "$app"
  wait "$app" || status=$?
  [[ $status -eq 0 ]] || fail "the second launch$1 ended with $status"
  app=$first
}

# expect_failure STATUS TEXT: the app ends by itself with STATUS and TEXT on standard error.
expect_failure() {
  wait_until 30 "the app to give up" ended "$app"
  local status=0
  wait "$app" || status=$?
  [[ $status -eq $1 ]] || fail "exit status $status, expected $1"
  grep -q -- "$2" "$work/app.err" || fail "standard error lacks: $2"
}

case $scenario in
  launches_and_stops_service)
    mkdir -p "$log_dir"
    echo "earlier run" >"$log"
    start_app
    wait_until 20 "the window" window_shown
    wait_until 20 "the service port" answers
    wait_until 10 "the service's output in the log" log_has "stand-in stderr line"
    [[ $(head -n 1 "$log") == "earlier run" ]] || fail "the log was not appended to"
    log_has "port=$port dist=$resources/web/dist" || fail "service environment: $(cat "$log")"
    child=$(sed -n 's/^stand-in pid=\([0-9]*\).*/\1/p' "$log")
    alive "$child" || fail "the service is not running"

    # The web content is 1440 × 900, at least 900 × 650, with the menu bar above it.
    window=$(xdotool search --onlyvisible --name '^Tolvanex_DB$' | head -n 1)
    eval "$(xdotool getwindowgeometry --shell "$window")"
    bar=$((HEIGHT - 900))
    [[ $WIDTH -eq 1440 ]] && ((bar > 10 && bar < 80)) || fail "window of ${WIDTH}x$HEIGHT"
    xprop -id "$window" WM_NORMAL_HINTS | grep -q "minimum size: 900 by $((650 + bar))$" ||
      fail "minimum size: $(xprop -id "$window" WM_NORMAL_HINTS)"
    # The class that desktops match with the installed desktop entry.
    xprop -id "$window" WM_CLASS | grep -q '"com.tolvanex.db"' || fail "$(xprop -id "$window" WM_CLASS)"

    # The window shows the embedded document once it has painted: the web view's area below the
    # menu bar is no longer one flat colour.
    shot="$PWD/app-window.png"
    page_area="${WIDTH}x900+$X+$((Y + bar))"
    painted() {
      import -window root "$shot" 2>/dev/null &&
        (($(convert "$shot" -crop "$page_area" -format %k info:) > 16))
    }
    wait_until 30 "the document to be painted" painted
    echo "screenshot: $shot (window at $X,$Y, ${WIDTH}x$HEIGHT)"

    helpers=$(pgrep -P "$app" | tr '\n' ' ')
    [[ -n $helpers ]] || fail "no web view processes"
    stop_app 0
    ended "$child" || fail "the service outlived the app"
    for pid in $helpers; do wait_until 10 "web view process $pid to end" ended "$pid"; done
    not_answers || fail "the port is still open"
    ;;

  uses_running_service)
    # The other listener writes a line for each connection, so that the app's probe can be seen.
    node -e "require('net').createServer(s => { console.log('connected'); s.end(); }).listen($port, '127.0.0.1')" \
      >"$work/connections" 2>/dev/null &
    other=$!
    started+=("$other")
    wait_until 10 "the other listener" answers
    before=$(wc -l <"$work/connections")
    start_app
    wait_until 20 "the window" window_shown
    wait_until 20 "the app's probe of the port" probed_since "$before"
    stand_in_running && fail "a service was launched"
    [[ ! -e "$log_dir" ]] || fail "the log folder was created"
    # Closing the window (Ctrl+W, File > Close Window) ends the application.
    window=$(xdotool search --onlyvisible --name '^Tolvanex_DB$' | head -n 1)
    eval "$(xdotool getwindowgeometry --shell "$window")"
    xdotool mousemove $((X + 300)) $((Y + 300)) click 1
    wait_until 10 "the window to take the keyboard" focused "$window"
    xdotool key ctrl+w
    wait_until 20 "the app to end" ended "$app"
    status=0
    wait "$app" || status=$?
    [[ $status -eq 0 ]] || fail "exit status $status after closing the window"
    alive "$other" || fail "the other listener was stopped"
    answers || fail "the other listener stopped answering"
    ;;

  second_launch)
    # A second launch shows the running copy's window and ends; the one service stays. Also
    # while the first copy still waits for its service: the second starts none of its own.
    export STAND_IN_MODE=never-listen
    start_app
    wait_until 20 "the window" window_shown
    launch_again_and_see_it_end ", while the first waited,"
    [[ $(grep -c '^stand-in pid=' "$log") -eq 1 ]] || fail "a second service was launched while the first was awaited"
    stop_app 0
    : >"$log"
    unset STAND_IN_MODE

    start_app
    wait_until 20 "the window" window_shown
    wait_until 20 "the service port" answers
    launch_again_and_see_it_end ""
    windows=$(xdotool search --onlyvisible --name '^Tolvanex_DB$' | wc -l)
    [[ $windows -eq 1 ]] || fail "$windows windows"
    [[ $(grep -c '^stand-in pid=' "$log") -eq 1 ]] || fail "a second service was launched"
    stop_app 0
    not_answers || fail "the port is still open"
    ;;

  missing_runtime)
    rm "$resources/runtime/bin/node"
    start_app
    expect_failure 101 "No se pudo ejecutar $resources/runtime/bin/node"
    ;;

  never_answers)
    export STAND_IN_MODE=never-listen
    start_app
    wait_until 10 "the service to start" stand_in_running
    expect_failure 101 "No fue posible iniciar el servicio privado de Tolvanex_DB"
    stand_in_running && fail "the service that never answered was left running"
    ;;

  closed_while_waiting)
    # Ended while the service is awaited, before the window is up and after: the app answers
    # at once and stops the service.
    export STAND_IN_MODE=never-listen
    start_app
    wait_until 10 "the service to start" stand_in_running
    stop_app 0
    stand_in_running && fail "the service outlived the app ended early"
    start_app
    wait_until 20 "the window" window_shown
    stand_in_running || fail "the service is not running"
    stop_app 0
    stand_in_running && fail "the service outlived the app"
    ;;

  custom_port)
    export TOLVANEX_PORT=$((port + 1))
    port=$TOLVANEX_PORT
    start_app
    wait_until 20 "the service port" answers
    wait_until 10 "the service's output in the log" log_has "stand-in stderr line"
    log_has "port=$port dist=" || fail "service environment: $(cat "$log")"
    # The document is told the port, and its policy lets it reach the service there.
    wait_until 30 "the document's first request" log_has "^request "
    stop_app 0
    not_answers || fail "the port is still open"

    export TOLVANEX_PORT=0x10
    start_app
    expect_failure 101 "TOLVANEX_PORT no es un puerto válido: 0x10"
    ;;

  *) fail "unknown scenario" ;;
esac
echo "ok ($scenario)"
