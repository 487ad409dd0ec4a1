#!/usr/bin/env bash
# `make install` into temporary prefixes: what a desktop needs is there and valid, the installed
# launcher finds its resources, and `make uninstall` leaves each prefix as it was.
#   install_test.sh REPOSITORY-ROOT        (after make build)
set -euo pipefail
root=$1
id=com.tolvanex.db
work=$(mktemp -d /tmp/tolvanex-install-test.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
[[ -x $root/build/Tolvanex_DB/bin/tolvanex-db ]] || fail "the application is not built (make build)"
listing() { (cd "$1" && find . | sort); }

# A user's own prefix, with files of other programs that must stay.
prefix=$work/home/.local
mkdir -p "$prefix/bin" "$prefix/share/applications" "$prefix/share/icons/hicolor/48x48/apps"
touch "$prefix/bin/other-tool" "$prefix/share/applications/other.desktop" \
  "$prefix/share/icons/hicolor/48x48/apps/other.png"
before=$(listing "$prefix")

make -s -C "$root" install PREFIX="$prefix" >/dev/null
[[ $(readlink -f "$prefix/bin/tolvanex-db") == "$prefix/lib/tolvanex-db/bin/tolvanex-db" ]] ||
  fail "the launcher leads to $(readlink -f "$prefix/bin/tolvanex-db")"
entry=$prefix/share/applications/$id.desktop
desktop-file-validate "$entry" || fail "the desktop entry is not valid"
grep -qx "Exec=$prefix/bin/tolvanex-db" "$entry" || fail "the desktop entry runs: $(grep Exec "$entry")"
for size in 16 24 32 48 64 128 256 512; do
  icon=$prefix/share/icons/hicolor/${size}x$size/apps/$id.png
  [[ $(/usr/bin/identify -format %wx%h "$icon") == "${size}x$size" ]] || fail "icon $icon"
done
[[ -s $prefix/share/icons/hicolor/scalable/apps/$id.svg ]] || fail "no scalable icon"
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml" || fail "the metainfo is not valid"
fi

# Without a display the installed launcher starts the service from the installed folder (the
# log file is opened for it), then gives up on the window and stops it again.
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
status=0
env -u DISPLAY -u WAYLAND_DISPLAY XDG_STATE_HOME="$work/state" TOLVANEX_PORT="$port" \
  "$prefix/bin/tolvanex-db" 2>"$work/launcher.err" || status=$?
[[ $status -eq 101 ]] || fail "the launcher ended with $status: $(cat "$work/launcher.err")"
grep -q "No fue posible crear Tolvanex_DB" "$work/launcher.err" || fail "$(cat "$work/launcher.err")"
[[ -f $work/state/$id/Tolvanex_DB.log ]] || fail "the service was not started"
! pgrep -f "$prefix/lib/tolvanex-db/" >/dev/null || fail "the service was left running"

make -s -C "$root" uninstall PREFIX="$prefix" >/dev/null
[[ $(listing "$prefix") == "$before" ]] || fail "uninstall left: $(diff <(echo "$before") <(listing "$prefix"))"

# A system prefix staged for a package: the entry names the final path, and nothing is left.
make -s -C "$root" install PREFIX=/usr DESTDIR="$work/stage" >/dev/null
grep -qx "Exec=/usr/bin/tolvanex-db" "$work/stage/usr/share/applications/$id.desktop" ||
  fail "the staged entry runs: $(grep Exec "$work/stage/usr/share/applications/$id.desktop")"
[[ -x $work/stage/usr/bin/tolvanex-db ]] || fail "the staged launcher leads nowhere"
make -s -C "$root" uninstall PREFIX=/usr DESTDIR="$work/stage" >/dev/null
[[ -z $(find "$work/stage" -mindepth 1 -not -type d) ]] || fail "uninstall left: $(find "$work/stage" -not -type d)"
echo "ok (install and uninstall)"
