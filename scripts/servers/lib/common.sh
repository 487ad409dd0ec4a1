# Shared helpers of the test server scripts (sourced, not run: test-servers.sh only runs
# scripts/servers/*.sh). Logs go to stderr; stdout carries only "export NAME=value" lines.

log() { echo "$(basename "$0"): $*" >&2; }
die() { log "$*"; exit 1; }

# A TCP port on 127.0.0.1 that nothing listens on right now.
free_port() {
  node -e 'const s=require("net").createServer().listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})'
}

# wait_until SECONDS COMMAND...: retries COMMAND every 0.2 s until it succeeds or time runs out.
wait_until() {
  local limit=$(( $1 * 5 )) i=0; shift
  until "$@" >/dev/null 2>&1; do
    (( ++i > limit )) && return 1
    sleep 0.2
  done
}

# emit FILE NAME=value...: writes the export lines to FILE (for later idempotent starts) and prints them.
emit() {
  local file=$1; shift
  : > "$file"
  local pair
  for pair in "$@"; do printf 'export %s=%q\n' "${pair%%=*}" "${pair#*=}" >> "$file"; done
  cat "$file"
}

# A random secret of letters and digits.
random_secret() { head -c 18 /dev/urandom | base64 | tr -dc 'A-Za-z0-9'; }
