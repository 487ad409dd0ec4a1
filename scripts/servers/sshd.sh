#!/usr/bin/env bash
# start DIR | stop DIR: a private OpenSSH server on a free loopback port with its own config and
# host key under DIR, for tunnel tests. It logs in the local user tolvanex-ssh (created once,
# without a login shell) by password or by an ed25519 key with a passphrase. The password is
# random, made once per machine and kept readable by root only, since every instance shares
# the user; each instance authorises its own key through a file named after the instance.
set -euo pipefail
source "$(dirname "$0")/lib/common.sh"
cmd=$1 state="$2/sshd"
user=tolvanex-ssh
secret_dir=/var/lib/tolvanex-test-ssh

running() { [[ -f $state/sshd.pid ]] && kill -0 "$(cat "$state/sshd.pid")" 2>/dev/null; }

ensure_user() {
  local changed=0
  # Another test run may be creating the same user at this moment.
  if ! id "$user" >/dev/null 2>&1; then
    useradd --create-home --shell /usr/sbin/nologin "$user" 2>/dev/null && changed=1
    id "$user" >/dev/null 2>&1 || die "could not create the user $user"
  fi
  install -d -m 700 "$secret_dir"
  if [[ ! -s $secret_dir/password ]]; then
    local fresh; fresh=$(mktemp "$secret_dir/password.XXXXXX")
    random_secret > "$fresh"
    mv -n "$fresh" "$secret_dir/password" && changed=1 # the first run to get here sets it
    rm -f "$fresh"
  fi
  if ((changed)); then
    # chpasswd fails while another process holds the password files' lock.
    wait_until 10 bash -c "echo '$user:$(cat "$secret_dir/password")' | chpasswd" || die "could not set the password of $user"
  fi
  local home; home=$(getent passwd "$user" | cut -d: -f6)
  install -d -m 700 -o "$user" -g "$user" "$home/.ssh" "$home/.ssh/instances"
}

start() {
  [[ -x /usr/sbin/sshd ]] || die "openssh-server is not installed"
  if running && [[ -s $state/env ]]; then cat "$state/env"; return; fi
  stop_server
  mkdir -p "$state" /run/sshd
  ensure_user

  local port home keys passphrase
  port=$(free_port)
  passphrase=$(random_secret)
  home=$(getent passwd "$user" | cut -d: -f6)
  keys="$home/.ssh/instances/$(echo -n "$state" | sha1sum | cut -c1-16)"
  ssh-keygen -q -t ed25519 -N '' -C tolvanex-test-host -f "$state/host_ed25519"
  ssh-keygen -q -t ed25519 -N "$passphrase" -C tolvanex-test-client -f "$state/client_ed25519"
  install -m 600 -o "$user" -g "$user" "$state/client_ed25519.pub" "$keys"
  echo "$keys" > "$state/authorized_keys_path"

  cat > "$state/sshd_config" <<CONF
ListenAddress 127.0.0.1:$port
HostKey $state/host_ed25519
PidFile $state/sshd.pid
AuthorizedKeysFile $keys
AllowUsers $user
PermitRootLogin no
PasswordAuthentication yes
PubkeyAuthentication yes
KbdInteractiveAuthentication no
UsePAM no
AllowTcpForwarding yes
PermitOpen any
X11Forwarding no
PermitTTY no
LogLevel VERBOSE
CONF
  /usr/sbin/sshd -f "$state/sshd_config" -E "$state/sshd.log" </dev/null >/dev/null 2>&1 ||
    die "sshd did not start: $(tail -5 "$state/sshd.log" 2>/dev/null)"
  wait_until 10 bash -c "exec 3<>/dev/tcp/127.0.0.1/$port" || die "sshd does not answer on port $port"

  emit "$state/env" \
    TOLVANEX_TEST_SSH_HOST=127.0.0.1 TOLVANEX_TEST_SSH_PORT="$port" TOLVANEX_TEST_SSH_USER="$user" \
    TOLVANEX_TEST_SSH_PASSWORD="$(cat "$secret_dir/password")" \
    TOLVANEX_TEST_SSH_KEY="$state/client_ed25519" TOLVANEX_TEST_SSH_PASSPHRASE="$passphrase"
}

stop_server() {
  if running; then
    local pid; pid=$(cat "$state/sshd.pid")
    kill "$pid" 2>/dev/null || true
    wait_until 10 bash -c "! kill -0 $pid" || true
  fi
  [[ -f $state/authorized_keys_path ]] && rm -f "$(cat "$state/authorized_keys_path")"
  rm -rf "$state"
}

case $cmd in
  start) start ;;
  stop) stop_server ;;
  *) die "usage: $0 start|stop DIR" ;;
esac
