#!/usr/bin/env bash
# start DIR | stop DIR: a gnome-keyring Secret Service on the current D-Bus session bus, with
# an unlocked default keyring whose files live under DIR. Prints TOLVANEX_TEST_KEYRING=1 once
# the service answers, so that tests know a secret store is there.
set -euo pipefail
source "$(dirname "$0")/lib/common.sh"
cmd=$1 state="$2/keyring"

running() { [[ -f $state/pid ]] && kill -0 "$(cat "$state/pid")" 2>/dev/null; }

has_owner() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets | grep -q 'boolean true'
}

start() {
  [[ -n ${DBUS_SESSION_BUS_ADDRESS:-} ]] || die "no D-Bus session bus (run inside dbus-run-session)"
  command -v gnome-keyring-daemon >/dev/null || die "gnome-keyring-daemon is not installed"
  mkdir -p "$state"
  if running && [[ -s $state/env ]]; then cat "$state/env"; return; fi
  stop_daemon

  mkdir -p "$state/home" "$state/data" "$state/run"
  chmod 700 "$state/run"
  # The keyring password arrives on stdin; the daemon stays in the foreground so its pid is ours.
  random_secret | env HOME="$state/home" XDG_DATA_HOME="$state/data" XDG_RUNTIME_DIR="$state/run" \
    gnome-keyring-daemon --foreground --unlock --components=secrets >"$state/daemon.log" 2>&1 &
  echo $! > "$state/pid"
  wait_until 10 has_owner || die "the Secret Service did not appear: $(tail -5 "$state/daemon.log")"
  emit "$state/env" TOLVANEX_TEST_KEYRING=1
}

stop_daemon() {
  if running; then
    local pid; pid=$(cat "$state/pid")
    kill "$pid" 2>/dev/null || true
    wait_until 5 bash -c "! kill -0 $pid" || true
  fi
  rm -f "$state/pid" "$state/env"
}

case $cmd in
  start) start ;;
  stop) stop_daemon ;;
  *) die "usage: $0 start|stop DIR" ;;
esac
