#!/usr/bin/env bash
# write: formats the tree and applies the linter's safe fixes: Biome for TypeScript and
#   JavaScript (biome.jsonc), clang-format for the C++ (host/.clang-format).
# check REPORT: changes nothing; writes a JUnit report with one case per tool, failed where a
#   file is not formatted or the linter finds something, and prints what it found.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
biome=node_modules/.bin/biome
cpp_files() { git ls-files -- '*.cpp' '*.hpp' '*.h'; }
cpp_check() { cpp_files | xargs clang-format --dry-run --Werror; }

case ${1:-} in
  write)
    "$biome" check --write --no-errors-on-unmatched .
    cpp_files | xargs clang-format -i
    ;;
  check)
    report=$2
    cases=""
    run_case() { # NAME COMMAND...
      local name=$1 out status; shift
      out=$("$@" 2>&1); status=$?
      if ((status == 0)); then
        cases+="<testcase classname=\"format\" name=\"$name\"/>"
      else
        echo "$out"
        out=${out//&/&amp;}; out=${out//</&lt;}; out=${out//>/&gt;}
        cases+="<testcase classname=\"format\" name=\"$name\"><failure>$out</failure></testcase>"
      fi
      echo "format: $name $( ((status == 0)) && echo ok || echo FAILED; )"
    }
    run_case "TypeScript and JavaScript formatted and linted (biome ci)" "$biome" ci --colors=off .
    run_case "C++ formatted (clang-format)" cpp_check
    echo "<testsuites><testsuite name=\"format\">$cases</testsuite></testsuites>" >"$report"
    ;;
  *)
    echo "usage: format.sh write | check REPORT" >&2
    exit 2
    ;;
esac
