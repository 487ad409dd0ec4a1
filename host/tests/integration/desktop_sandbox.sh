# shellcheck shell=bash
# Sourced by the host's integration test and its start-up benchmark: a private desktop for runs
# of the built host, with a network namespace of its own (so the service port is its own too),
# a private D-Bus session, home folders, an X display and an application folder.
sandbox_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# sandbox_enter ARGS...: runs the calling script again, with ARGS, inside the namespaces and the
# D-Bus session; returns at once when already inside. The X server's socket folder is private
# too: WebKit's sandboxed processes reach the display through the socket file, which another
# desktop on this machine could otherwise replace with its own.
sandbox_enter() {
  [[ -n ${TOLVANEX_SANDBOXED:-} ]] && return 0
  export TOLVANEX_SANDBOXED=1
  exec unshare --net --mount -- bash -c 'ip link set lo up && mkdir -p /tmp/.X11-unix &&
    mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix && exec dbus-run-session -- bash "$0" "$@"' \
    "$0" "$@"
}

# sandbox_app_folder WORK BINARY: home folders under WORK, and WORK/app laid out as assembled
# with BINARY as the host and the stand-in as the service. Sets `resources`.
sandbox_app_folder() {
  local work=$1 binary=$2
  export GTK_A11Y=none NO_AT_BRIDGE=1 HOME="$work/home" XDG_STATE_HOME="$work/state" \
    XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" XDG_CONFIG_HOME="$work/config"
  resources="$work/app/Resources/resources"
  mkdir -p "$HOME" "$work/app/bin" "$resources/runtime/bin" "$resources/web/dist"
  cp "$binary" "$work/app/bin/tolvanex-db"
  ln -s "$(readlink -f "$(command -v node)")" "$resources/runtime/bin/node"
  cp "$sandbox_dir/stand_in_service.cjs" "$resources/server.bundle.cjs"
}

# sandbox_display WORK PIDS: starts Xvfb, adds its pid to the array named PIDS and exports its
# DISPLAY; fails when it gives no display within 10 s. Without -noreset the server resets each
# time its last client leaves, and a window started just then cannot open the display.
sandbox_display() {
  local -n sandbox_pids=$2
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$1/display" 2>/dev/null &
  sandbox_pids+=($!)
  for _ in {1..100}; do [[ -s $1/display ]] && break; sleep 0.1; done
  [[ -s $1/display ]] || { echo "Xvfb gave no display within 10 s" >&2; return 1; }
  DISPLAY=":$(cat "$1/display")"
  export DISPLAY
}

# sandbox_remove WORK: WebKit's helper processes may still be writing their caches for a moment.
sandbox_remove() {
  for _ in {1..50}; do rm -rf "$1" 2>/dev/null && return 0; sleep 0.1; done
  rm -rf "$1"
}
