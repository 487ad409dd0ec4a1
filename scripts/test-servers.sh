#!/usr/bin/env bash
# start DIR: starts the test servers under DIR and prints "export NAME=value" lines for the suites.
# stop DIR: stops them.
set -euo pipefail
cmd=$1 dir=$2
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$dir"
case $cmd in
  start)
    for s in "$root"/scripts/servers/*.sh; do [[ -e "$s" ]] && bash "$s" start "$dir"; done
    ;;
  stop)
    for s in "$root"/scripts/servers/*.sh; do [[ -e "$s" ]] && bash "$s" stop "$dir" || true; done
    ;;
esac
