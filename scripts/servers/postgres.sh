#!/usr/bin/env bash
# start DIR | stop DIR: a private PostgreSQL 15 on a free loopback port, with a password-
# authenticated test user owning two databases. The server refuses to run as root, so its data
# lives in a folder owned by the postgres user (DIR itself may not be reachable by it); DIR keeps
# that folder's path and the export lines.
set -euo pipefail
source "$(dirname "$0")/lib/common.sh"
cmd=$1 state="$2/postgres"
bin=/usr/lib/postgresql/15/bin
as_pg() { runuser -u postgres -- "$@"; }

running() { [[ -f $state/base ]] && as_pg "$bin/pg_ctl" status -D "$(cat "$state/base")/data" >/dev/null 2>&1; }

start() {
  [[ -x $bin/initdb ]] || die "PostgreSQL 15 is not installed ($bin)"
  id postgres >/dev/null 2>&1 || die "the postgres user does not exist"
  mkdir -p "$state"
  if running && [[ -s $state/env ]]; then cat "$state/env"; return; fi
  stop_server

  local base port password
  base=$(as_pg mktemp -d /tmp/tolvanex-pg.XXXXXX)
  echo "$base" > "$state/base"
  port=$(free_port)
  password=$(random_secret)
  printf '%s\n' "$password" | as_pg tee "$base/pwfile" >/dev/null
  as_pg "$bin/initdb" -D "$base/data" -U postgres --pwfile="$base/pwfile" -E UTF8 --locale=C.UTF-8 \
    --auth-local=peer --auth-host=scram-sha-256 >"$state/initdb.log" 2>&1 ||
    die "initdb failed: $(tail -5 "$state/initdb.log")"
  as_pg rm -f "$base/pwfile"
  as_pg "$bin/pg_ctl" start -w -t 30 -D "$base/data" -l "$base/server.log" \
    -o "-c port=$port -c listen_addresses=127.0.0.1 -c unix_socket_directories=$base -c fsync=off -c max_connections=200" \
    >/dev/null || die "the server did not start: $(tail -5 "$base/server.log" 2>/dev/null)"

  as_pg "$bin/psql" -h "$base" -p "$port" -U postgres -d postgres -v ON_ERROR_STOP=1 -q \
    -c "CREATE ROLE tolvanex LOGIN CREATEDB PASSWORD '$password'" \
    -c "GRANT pg_signal_backend TO tolvanex" \
    -c "CREATE DATABASE tolvanex_test OWNER tolvanex" \
    -c "CREATE DATABASE tolvanex_test2 OWNER tolvanex" >&2 ||
    die "could not create the test user and databases"
  wait_until 10 env PGPASSWORD="$password" "$bin/psql" -h 127.0.0.1 -p "$port" -U tolvanex -d tolvanex_test -c 'SELECT 1' ||
    die "the test user cannot log in over TCP"

  emit "$state/env" \
    TOLVANEX_TEST_PG_HOST=127.0.0.1 TOLVANEX_TEST_PG_PORT="$port" TOLVANEX_TEST_PG_USER=tolvanex \
    TOLVANEX_TEST_PG_PASSWORD="$password" TOLVANEX_TEST_PG_DATABASE=tolvanex_test TOLVANEX_TEST_PG_BIN="$bin"
}

stop_server() {
  [[ -f $state/base ]] || return 0
  local base; base=$(cat "$state/base")
  as_pg "$bin/pg_ctl" stop -D "$base/data" -m fast -w -t 20 >/dev/null 2>&1 || true
  [[ $base == /tmp/tolvanex-pg.* ]] && rm -rf "$base"
  rm -f "$state/base" "$state/env"
}

case $cmd in
  start) start ;;
  stop) stop_server ;;
  *) die "usage: $0 start|stop DIR" ;;
esac
