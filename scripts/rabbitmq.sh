#!/usr/bin/env bash
# The STOMP tests' broker: RabbitMQ with Web-STOMP on 127.0.0.1:15674 (ws) and 15673 (wss, with a test PKI made in
# DIR/pki by Tests/Servers/make_pki.sh), everything under a private folder.
#   scripts/rabbitmq.sh start DIR   starts it in the background (returns at once)
#   scripts/rabbitmq.sh wait DIR    waits (60 s at most) until a STOMP CONNECT is answered
#   scripts/rabbitmq.sh stop DIR    stops it and its epmd
set -euo pipefail
action="$1"
dir="$(mkdir -p "$2" && cd "$2" && pwd)"
server=/usr/lib/rabbitmq/bin/rabbitmq-server
ctl=/usr/lib/rabbitmq/bin/rabbitmqctl

export RABBITMQ_NODENAME=rabbit@localhost
export HOME="$dir"
export RABBITMQ_MNESIA_BASE="$dir/mnesia"
export RABBITMQ_LOG_BASE="$dir/log"
export RABBITMQ_CONFIG_FILE="$dir/rabbitmq.conf"
export RABBITMQ_ENABLED_PLUGINS_FILE="$dir/enabled_plugins"
export RABBITMQ_PID_FILE="$dir/rabbitmq.pid"
export ERL_EPMD_ADDRESS=127.0.0.1
export RABBITMQ_SERVER_ADDITIONAL_ERL_ARGS="-kernel inet_dist_use_interface {127,0,0,1}"

stomp_connect() {
  /usr/bin/python3 - <<'PY'
import socket, sys
try:
    s = socket.create_connection(("127.0.0.1", 61613), timeout=2)
    s.sendall(b"CONNECT\naccept-version:1.2\nhost:/\n\n\0")
    sys.exit(0 if s.recv(64).startswith(b"CONNECTED") else 1)
except OSError:
    sys.exit(1)
PY
}

case "$action" in
  start)
    [ -x "$server" ] || { echo "rabbitmq: $server missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
    mkdir -p "$dir/mnesia" "$dir/log"
    if stomp_connect; then exit 0; fi
    rm -rf "$dir/pki"
    "$(dirname "$0")/../Tests/Servers/make_pki.sh" "$dir/pki"
    cat > "$dir/rabbitmq.conf" <<CONF
listeners.tcp.default = 127.0.0.1:5672
stomp.listeners.tcp.1 = 127.0.0.1:61613
web_stomp.tcp.ip = 127.0.0.1
web_stomp.tcp.port = 15674
management.tcp.ip = 127.0.0.1
loopback_users.guest = true
web_stomp.ssl.ip = 127.0.0.1
web_stomp.ssl.port = 15673
web_stomp.ssl.certfile = $dir/pki/server.pem
web_stomp.ssl.keyfile = $dir/pki/server.key
web_stomp.ssl.cacertfile = $dir/pki/ca.pem
CONF
    echo '[rabbitmq_stomp,rabbitmq_web_stomp].' > "$dir/enabled_plugins"
    nohup "$server" > "$dir/server.out" 2>&1 < /dev/null &
    echo $! > "$dir/server.pid"
    ;;
  wait)
    for _ in $(seq 1 120); do
      if stomp_connect; then exit 0; fi
      sleep 0.5
    done
    echo "rabbitmq: no STOMP answer within 60 s; see $dir/server.out and $dir/log" >&2
    exit 1
    ;;
  stop)
    "$ctl" stop >/dev/null 2>&1 || true
    if [ -f "$dir/server.pid" ]; then
      pid=$(cat "$dir/server.pid")
      for _ in $(seq 1 20); do kill -0 "$pid" 2>/dev/null || break; sleep 0.25; done
      kill "$pid" 2>/dev/null || true
      rm -f "$dir/server.pid"
    fi
    epmd -kill >/dev/null 2>&1 || true
    ;;
  *)
    echo "usage: $0 start|wait|stop DIR" >&2; exit 2 ;;
esac
