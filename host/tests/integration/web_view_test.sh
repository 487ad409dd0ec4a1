#!/usr/bin/env bash
# What the window's web view handles itself, under Xvfb with the stand-in service: the replies of
# a download address (a file is saved in the downloads folder; an error reply saves nothing and a
# dialog tells why), the page's yes/no questions (a dialog in Spanish whose answer the page
# gets), the file chooser it may ask for, its context menu, and the menus of the menu bar.
#   web_view_test.sh PATH-OF-probe_window
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=desktop_sandbox.sh
source "$(dirname "$0")/desktop_sandbox.sh"
sandbox_enter "$@"

probe=$1
export TOLVANEX_PORT=8791
work=$(mktemp -d /tmp/tolvanex-web-view-test.XXXXXX)
started=()
cleanup() {
  for pid in "${started[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  sandbox_remove "$work"
}
trap cleanup EXIT
export GTK_A11Y=none NO_AT_BRIDGE=1 HOME="$work/home" XDG_DATA_HOME="$work/data" \
  XDG_CACHE_HOME="$work/cache" XDG_CONFIG_HOME="$work/config" GSK_RENDERER=cairo
mkdir -p "$HOME"
sandbox_display "$work" started
node "$sandbox_dir/stand_in_service.cjs" >"$work/stand-in.log" 2>&1 &
started+=($!)
for _ in {1..100}; do (exec 3<>/dev/tcp/127.0.0.1/$TOLVANEX_PORT) 2>/dev/null && break; sleep 0.1; done

fail() { echo "FAIL: $*" >&2; exit 1; }
downloads="$HOME/Downloads"

out=$("$probe" download $TOLVANEX_PORT "download/respaldo.sql" 2>"$work/err") || fail "probe: $(cat "$work/err")"
[[ -z $out ]] || fail "a dialog for a file reply: $out"
[[ $(cat "$downloads/respaldo.sql" 2>/dev/null) == "content of respaldo.sql" ]] || fail "file not saved: $(ls -la "$downloads" 2>&1)"

for reply in "404 El archivo ya no existe." "409 La conexión no está activa. Vuelve a conectarte." \
  "500 El servicio local respondió con el estado 500."; do
  status=${reply%% *}
  out=$("$probe" download $TOLVANEX_PORT "fail/$status/respaldo-$status.sql" 2>"$work/err") || fail "probe: $(cat "$work/err")"
  [[ $out == "dialog: No se pudo descargar el archivo | ${reply#* } | Cerrar" ]] || fail "reply $status: '$out'"
  [[ $(ls "$downloads") == "respaldo.sql" ]] || fail "reply $status left a file: $(ls "$downloads")"
done

# A file that cannot be written (here the downloads folder is a file) is no silent loss either.
mv "$downloads" "$work/kept" && touch "$downloads"
out=$("$probe" download $TOLVANEX_PORT "download/otro.sql" 2>"$work/err") || fail "probe: $(cat "$work/err")"
[[ $out == "dialog: No se pudo descargar el archivo | "*"$downloads/otro.sql"*" | Cerrar" ]] ||
  fail "an unwritable folder: '$out'"
rm "$downloads" && mv "$work/kept" "$downloads"

# Closing the window while a download is under way asks first; "Cancelar" keeps the window.
for answer in "cancel open" "ok closed"; do
  out=$("$probe" close $TOLVANEX_PORT "slow/grande.sql" "${answer% *}" 2>"$work/err") || fail "probe: $(cat "$work/err")"
  [[ $out == "dialog: Hay una descarga en curso | Si cierras la ventana, la descarga se cancelará. | Cancelar, Cerrar"$'\n'"window: ${answer#* }" ]] ||
    fail "closing while downloading, answered ${answer% *}: '$out'"
done
rm -f "$downloads/grande.sql"

# The question's first paragraph heads the dialog, the rest explains; the page gets the answer.
question='dialog: ¿Eliminar el registro? | Clave: {"id":2}

No se puede deshacer. | Cancelar, Aceptar'
for answer in "ok true" "cancel false"; do
  out=$("$probe" confirm "${answer% *}" 2>"$work/err") || fail "probe: $(cat "$work/err")"
  [[ $out == "$question"$'\n'"answer: ${answer#* }" ]] || fail "confirm answered ${answer% *}: '$out'"
done
# The page asks for a file: the chooser opens in the folder of the path the page holds (else the
# home folder), and the page gets the chosen file's path, or null when the user cancels.
mkdir -p "$HOME/datos" && touch "$HOME/datos/tienda.db"
filters="Bases de datos SQLite, Todos los archivos"
out=$("$probe" choose "$HOME/datos/viejo.db" ok "$HOME/datos/tienda.db" 2>"$work/err") || fail "probe: $(cat "$work/err")"
[[ $out == "chooser: Seleccionar archivo SQLite | $HOME/datos | $filters"$'\n'"answer: $HOME/datos/tienda.db" ]] ||
  fail "choosing a file: '$out'"
out=$("$probe" choose "" cancel - 2>"$work/err") || fail "probe: $(cat "$work/err")"
[[ $out == "chooser: Seleccionar archivo SQLite | $HOME | $filters"$'\n'"answer: null" ]] || fail "cancelling the chooser: '$out'"

# The context menu keeps the field's editing items and drops what would leave the document: a
# right-click on the page's empty area shows no menu at all (it had Back, Forward, Stop, Reload).
"$probe" menu >"$work/menu" 2>"$work/err" &
menu_probe=$!
started+=("$menu_probe")
for _ in {1..300}; do grep -q '^loaded' "$work/menu" && break; sleep 0.1; done
grep -q '^loaded' "$work/menu" || fail "the menu probe's document did not load: $(cat "$work/err")"
eval "$(xdotool search --onlyvisible --name '^probe$' getwindowgeometry --shell)"
xdotool mousemove $((X + 200)) $((Y + 400)) click 3 mousemove $((X + 50)) $((Y + 40)) click 3
for _ in {1..300}; do kill -0 "$menu_probe" 2>/dev/null || break; sleep 0.1; done
menus=$(grep '^menu' "$work/menu")
[[ $menus == "menu field: "* && $menus != *$'\n'* ]] || fail "context menus: $menus"
for action in copy cut paste select-all; do [[ $menus == *" $action"* ]] || fail "the field's menu lacks $action: $menus"; done
[[ $menus != *" -" && $menus != *": -"* ]] || fail "a separator at an end: $menus"
# Every menu of the menu bar has items: GTK opens an empty one as a blank sliver.
bar=$("$probe" menu-bar 2>"$work/err") || fail "probe: $(cat "$work/err")"
[[ $(wc -l <<<"$bar") -ge 5 ]] || fail "the menu bar: $bar"
! grep -q ': 0$' <<<"$bar" || fail "an empty menu: $bar"
# After an item of the Edit menu (Copy and Select All, at their places under the menu's title),
# and after a menu closed with Escape, what is typed reaches the page's field, not the menu bar.
"$probe" edit-menu >"$work/edit" 2>"$work/err" &
edit_probe=$!
started+=("$edit_probe")
for _ in {1..300}; do grep -q '^loaded' "$work/edit" && break; sleep 0.1; done
grep -q '^loaded' "$work/edit" || fail "the edit-menu probe's document did not load: $(cat "$work/err")"
eval "$(xdotool search --onlyvisible --name '^probe$' getwindowgeometry --shell)"
# Each step waits for what it changes: an open menu is a window of the probe's own, and the
# field's text comes back as the title.
menus_open() { [[ $(xdotool search --onlyvisible --pid "$edit_probe" | wc -l) -eq $(($1 + 1)) ]]; }
titled() { grep -q "^title: $1\$" "$work/edit"; }
within() { # WHAT COMMAND...: polls for 10 s
  local what=$1; shift
  for _ in {1..100}; do "$@" && return 0; sleep 0.1; done
  fail "$what: $(tail -n 1 "$work/edit")"
}
open_edit_menu() { xdotool mousemove $((X + 159)) $((Y + 12)) click 1; within "the Edit menu did not open" menus_open 1; }
choose() { xdotool mousemove $((X + $1)) $((Y + $2)) click 1; within "the menu did not close" menus_open 0; }
xdotool mousemove $((X + 200)) $((Y + 60)) click 1 type ab
within "typing into the field" titled ab
open_edit_menu
choose 173 147 # Copy
xdotool type cd
within "typing after Copy" titled abcd
open_edit_menu
xdotool key Escape
within "Escape did not close the menu" menus_open 0
xdotool type ef
within "typing after a menu closed with Escape" titled abcdef
# Select All, then what is typed replaces the text.
open_edit_menu
choose 180 207 # Select All
xdotool type g
within "typing after Select All" titled g
kill "$edit_probe" 2>/dev/null
echo "ok (download replies, questions, context menu, menu bar, focus after a menu)"
