#!/usr/bin/env bash
# Runs every test suite of the project inside a private D-Bus session and ends with one
# summary line "N passed, N failed".
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export TOLVANEX_TEST_DIR
TOLVANEX_TEST_DIR=$(mktemp -d /tmp/tolvanex-test.XXXXXX)
export GTK_A11Y=none NO_AT_BRIDGE=1
dbus-run-session -- bash "$root/scripts/test-suites.sh" "$@"
status=$?
rm -rf "$TOLVANEX_TEST_DIR"
exit $status
