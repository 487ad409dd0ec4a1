#!/usr/bin/env bash
# start DIR | stop DIR: a private MariaDB on a free loopback port (socket and data under DIR),
# with a password-authenticated test user that owns two databases. No system option file is
# read, so a system-wide installation never interferes.
set -euo pipefail
source "$(dirname "$0")/lib/common.sh"
cmd=$1 state="$2/mariadb"
sock="$state/mariadb.sock"

running() { [[ -f $state/mariadbd.pid ]] && kill -0 "$(cat "$state/mariadbd.pid")" 2>/dev/null; }
client() { mariadb --no-defaults -S "$sock" -u root "$@"; }

start() {
  command -v mariadbd >/dev/null || [[ -x /usr/sbin/mariadbd ]] || die "MariaDB is not installed"
  if running && [[ -s $state/env ]]; then cat "$state/env"; return; fi
  stop_server
  mkdir -p "$state"

  local port password
  port=$(free_port)
  password=$(random_secret)
  mariadb-install-db --no-defaults --datadir="$state/data" --user=root --skip-test-db \
    --auth-root-authentication-method=socket >"$state/install.log" 2>&1 ||
    die "mariadb-install-db failed: $(tail -5 "$state/install.log")"
  mkdir -p "$state/tmp"
  /usr/sbin/mariadbd --no-defaults --user=root --datadir="$state/data" --tmpdir="$state/tmp" --socket="$sock" \
    --port="$port" --bind-address=127.0.0.1 --pid-file="$state/mariadbd.pid" \
    --log-error="$state/server.log" --skip-name-resolve --innodb-buffer-pool-size=64M \
    --character-set-server=utf8mb4 --collation-server=utf8mb4_unicode_ci </dev/null >/dev/null 2>&1 &
  wait_until 30 client -e 'SELECT 1' || die "the server did not start: $(tail -5 "$state/server.log" 2>/dev/null)"

  client -e "CREATE USER 'tolvanex'@'127.0.0.1' IDENTIFIED BY '$password';
    CREATE USER 'tolvanex'@'localhost' IDENTIFIED BY '$password';
    CREATE DATABASE tolvanex_test; CREATE DATABASE tolvanex_test2;
    GRANT ALL ON tolvanex_test.* TO 'tolvanex'@'127.0.0.1', 'tolvanex'@'localhost';
    GRANT ALL ON tolvanex_test2.* TO 'tolvanex'@'127.0.0.1', 'tolvanex'@'localhost';
    GRANT ALL ON \`tolvanex\\_%\`.* TO 'tolvanex'@'127.0.0.1', 'tolvanex'@'localhost';
    GRANT CREATE, PROCESS, RELOAD, LOCK TABLES, SHOW VIEW, EVENT, TRIGGER ON *.* TO 'tolvanex'@'127.0.0.1', 'tolvanex'@'localhost';" ||
    die "could not create the test user and databases"

  emit "$state/env" \
    TOLVANEX_TEST_MYSQL_HOST=127.0.0.1 TOLVANEX_TEST_MYSQL_PORT="$port" TOLVANEX_TEST_MYSQL_USER=tolvanex \
    TOLVANEX_TEST_MYSQL_PASSWORD="$password" TOLVANEX_TEST_MYSQL_DATABASE=tolvanex_test
}

stop_server() {
  if running; then
    local pid; pid=$(cat "$state/mariadbd.pid")
    kill "$pid" 2>/dev/null || true
    wait_until 20 bash -c "! kill -0 $pid" || kill -9 "$pid" 2>/dev/null || true
  fi
  rm -rf "$state"
}

case $cmd in
  start) start ;;
  stop) stop_server ;;
  *) die "usage: $0 start|stop DIR" ;;
esac
