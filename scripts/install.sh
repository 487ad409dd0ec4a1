#!/usr/bin/env bash
# Installs the assembled application (build/Tolvanex_DB) like a desktop application, or removes
# it again. For the current user by default; PREFIX=/usr/local (as root) for everyone; DESTDIR
# stages the files for a package.
#   PREFIX=… DESTDIR=… install.sh install|uninstall
#
#   PREFIX/lib/tolvanex-db/                      the application folder
#   PREFIX/bin/tolvanex-db                       the launcher (a link into it)
#   PREFIX/share/applications/com.tolvanex.db.desktop
#   PREFIX/share/icons/hicolor/*/apps/com.tolvanex.db.{png,svg}
#   PREFIX/share/metainfo/com.tolvanex.db.metainfo.xml
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
app="$root/build/Tolvanex_DB"
id=com.tolvanex.db
prefix=${PREFIX:-$HOME/.local}
[[ $prefix == /* ]] || { echo "install: PREFIX must be an absolute path: $prefix" >&2; exit 1; }
dest="${DESTDIR:-}$prefix"
folder="$dest/lib/tolvanex-db"
launcher="$dest/bin/tolvanex-db"
entry="$dest/share/applications/$id.desktop"
metainfo="$dest/share/metainfo/$id.metainfo.xml"
icons="$dest/share/icons/hicolor"

# The icon files, relative to the icon theme folder.
icon_files() { (cd "$app/Resources/icons/hicolor" && find . -type f -name "$id.*" | sed 's|^\./||' | sort); }

# Refreshes the icon theme's cache where the system keeps one, so that menus see the change.
refresh_icon_cache() {
  if [[ -z ${DESTDIR:-} && -f $icons/icon-theme.cache ]] && command -v gtk-update-icon-cache >/dev/null; then
    gtk-update-icon-cache -q -t -f "$icons" || true
  fi
}

# remove_empty_dirs DIR…: each folder and its parents, while empty, up to PREFIX (kept).
remove_empty_dirs() {
  local dir
  for dir in "$@"; do
    while [[ $dir == "$dest"/* ]] && rmdir "$dir" 2>/dev/null; do dir=$(dirname "$dir"); done
  done
}

install_app() {
  [[ -x $app/bin/tolvanex-db ]] || { echo "install: $app is missing; run make build first" >&2; exit 1; }
  local version date
  version=$(sed -n 's/^project(tolvanex_db VERSION \([0-9.]*\).*/\1/p' "$root/host/CMakeLists.txt")
  # The release is dated by the sources' last commit (today outside a git checkout).
  date=$(git -C "$root" log -1 --format=%cs 2>/dev/null || date +%F)
  # A copy beside the old folder, swapped in, so that a running copy is never half replaced.
  mkdir -p "$dest/lib" "$dest/bin" "$(dirname "$entry")" "$(dirname "$metainfo")"
  rm -rf "$folder.new"
  cp -r "$app" "$folder.new"
  rm -rf "$folder"
  mv "$folder.new" "$folder"
  ln -sfn ../lib/tolvanex-db/bin/tolvanex-db "$launcher"
  sed "s|@BINDIR@|$prefix/bin|" "$root/host/desktop/$id.desktop.in" >"$entry"
  sed -e "s|@VERSION@|$version|" -e "s|@DATE@|$date|" "$root/host/desktop/$id.metainfo.xml.in" >"$metainfo"
  local file
  while read -r file; do install -D -m 0644 "$app/Resources/icons/hicolor/$file" "$icons/$file"; done < <(icon_files)
  refresh_icon_cache
  echo "Tolvanex_DB installed in $prefix; start it from the applications menu or with $prefix/bin/tolvanex-db"
}

uninstall_app() {
  local file dirs=()
  rm -rf "$folder" "$folder.new"
  rm -f "$launcher" "$entry" "$metainfo"
  dirs+=("$dest/lib" "$dest/bin" "$(dirname "$entry")" "$(dirname "$metainfo")")
  # The icon sizes are those of any build; the folders name them.
  for file in "$icons"/*/apps/"$id".*; do
    [[ -e $file ]] || continue
    rm -f "$file"
    dirs+=("$(dirname "$file")")
  done
  remove_empty_dirs "${dirs[@]}"
  refresh_icon_cache
  echo "Tolvanex_DB removed from $prefix"
}

case ${1:-} in
  install) install_app ;;
  uninstall) uninstall_app ;;
  *) echo "usage: PREFIX=… install.sh install|uninstall" >&2; exit 2 ;;
esac
