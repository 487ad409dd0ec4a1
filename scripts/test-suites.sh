#!/usr/bin/env bash
# Inside the private D-Bus session: starts the test servers, runs each suite with a JUnit
# report, stops the servers and prints the totals. Optional arguments name the suites to run.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
results="$TOLVANEX_TEST_DIR/results"
mkdir -p "$results"

# shellcheck source=/dev/null
source <(bash "$root/scripts/test-servers.sh" start "$TOLVANEX_TEST_DIR/servers") || {
  echo "test servers failed to start" >&2; echo "0 passed, 1 failed"; exit 1; }
trap 'bash "$root/scripts/test-servers.sh" stop "$TOLVANEX_TEST_DIR/servers"' EXIT

wanted=("$@")
suite() { # name dir command...
  local name=$1 dir=$2; shift 2
  if ((${#wanted[@]})) && [[ " ${wanted[*]} " != *" $name "* ]]; then return; fi
  echo "== $name"
  (cd "$root/$dir" && "$@")
  echo "== $name exited $?"
  [[ -s "$results/$name.xml" ]] || echo '<testsuites><testcase name="suite did not report"><failure/></testcase></testsuites>' > "$results/$name.xml"
}
vitest() { npx --no-install vitest run --reporter=default --reporter=junit --outputFile.junit="$results/$1.xml"; }

suite format . bash scripts/format.sh check "$results/format.xml"
suite host . ctest --test-dir build/host --output-on-failure --output-junit "$results/host.xml"
suite service service vitest service
suite ui ui vitest ui
suite e2e tests/e2e vitest e2e

node "$root/scripts/count-results.mjs" "$results"
