#!/usr/bin/env bash
# The STOMP tests' broker: RabbitMQ with STOMP, Web-STOMP over ws and wss (with a test PKI made in DIR/pki by
# Tests/Servers/make_pki.sh) on 127.0.0.1, everything under a private folder. Its ports (STOMP, ws, wss, the Erlang
# distribution and its own Erlang port mapper) are free ones chosen at start and its node name is its own, so that
# brokers of several checkouts run side by side; DIR/broker.env records them for the tests (key=value lines: node,
# epmd, dist, stomp, ws, wss).
#   scripts/rabbitmq.sh start DIR   starts it in the background (returns at once); a broker this script already runs
#                                   from DIR is kept
#   scripts/rabbitmq.sh wait DIR    waits (60 s at most) until a STOMP CONNECT is answered
#   scripts/rabbitmq.sh stop DIR    stops the broker and the port mapper this script started from DIR, nothing else
set -euo pipefail
action="${1:-}"
[ -n "${2:-}" ] || { echo "usage: $0 start|wait|stop DIR" >&2; exit 2; }
dir="$(mkdir -p "$2" && cd "$2" && pwd)"
server=/usr/lib/rabbitmq/bin/rabbitmq-server
env_file="$dir/broker.env"

export HOME="$dir"
export RABBITMQ_MNESIA_BASE="$dir/mnesia"
export RABBITMQ_LOG_BASE="$dir/log"
export RABBITMQ_CONFIG_FILE="$dir/rabbitmq.conf"
export RABBITMQ_ENABLED_PLUGINS_FILE="$dir/enabled_plugins"
export RABBITMQ_PID_FILE="$dir/rabbitmq.pid"
export ERL_EPMD_ADDRESS=127.0.0.1
export RABBITMQ_SERVER_ADDITIONAL_ERL_ARGS="-kernel inet_dist_use_interface {127,0,0,1}"

# One value of DIR/broker.env, empty when there is none.
recorded() {
  [ -f "$env_file" ] && sed -n "s/^$1=//p" "$env_file" | head -n 1 || true
}

# Whether PID is a live process this script started from DIR (its environment names DIR's store).
ours() {
  [ -n "$1" ] && [ -r "/proc/$1/environ" ] &&
    { tr '\0' '\n' < "/proc/$1/environ"; } 2>/dev/null | grep -qxF "RABBITMQ_MNESIA_BASE=$dir/mnesia"
}

stomp_connect() {
  local port
  port=$(recorded stomp)
  [ -n "$port" ] || return 1
  /usr/bin/python3 - "$port" <<'PY'
import socket, sys
try:
    s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=2)
    s.sendall(b"CONNECT\naccept-version:1.2\nhost:/\n\n\0")
    sys.exit(0 if s.recv(64).startswith(b"CONNECTED") else 1)
except OSError:
    sys.exit(1)
PY
}

# Free loopback ports, all different: bound together, then released for the broker to take. The broker binds them
# seconds later, once Erlang has booted; a port from the kernel's range for port 0 and outgoing connections could be
# handed to another process in between (tests running alongside took one), so they are drawn from below that range,
# where nothing is handed out unasked. Ports another broker of this script drew in the last two minutes are not drawn
# again (a shared record under /tmp, taken under a lock), nor RabbitMQ's usual ones.
free_ports() {
  /usr/bin/python3 - "$1" <<'PY'
import fcntl, json, os, random, socket, sys, time
count = int(sys.argv[1])
usual = {4369, 5672, 15672, 15673, 15674, 25672, 61613}
try:
    with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
        below = int(f.read().split()[0])
except (OSError, ValueError, IndexError):
    below = 0
record = "/tmp/tav-rabbitmq-ports.json"
try:
    lock = open(record + ".lock", "a")
    fcntl.flock(lock, fcntl.LOCK_EX)
except OSError:
    # Another user's record: drawn without it.
    lock = None
now = time.time()
recent = {}
if lock:
    try:
        with open(record) as f:
            recent = {int(port): at for port, at in json.load(f).items() if now - at < 120}
    except (OSError, ValueError, TypeError, AttributeError):
        recent = {}
pick = random.SystemRandom()
sockets = []
ports = []
tries = 0
while len(ports) < count and below - 10000 >= 1000 and tries < 1000:
    tries += 1
    port = pick.randrange(10000, below)
    if port in usual or port in ports or port in recent:
        continue
    s = socket.socket()
    try:
        s.bind(("127.0.0.1", port))
    except OSError:
        s.close()
        continue
    sockets.append(s)
    ports.append(port)
# Too narrow a space below the range: any free port.
while len(ports) < count:
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    sockets.append(s)
    ports.append(s.getsockname()[1])
if lock:
    recent.update((port, now) for port in ports)
    try:
        with open(record + ".new", "w") as f:
            json.dump({str(port): at for port, at in recent.items()}, f)
        os.replace(record + ".new", record)
    except OSError:
        pass
    lock.close()
print(" ".join(str(port) for port in ports))
PY
}

# Ends a process of ours: TERM, a grace period, then KILL.
end_process() {
  local pid="$1" grace="$2"
  ours "$pid" || return 0
  kill -TERM "$pid" 2>/dev/null || true
  for _ in $(seq 1 $((grace * 4))); do ours "$pid" || return 0; sleep 0.25; done
  kill -KILL "$pid" 2>/dev/null || true
}

stop_broker() {
  # The server script stops the node on TERM; the node itself (its pid file) and the port mapper follow.
  local script node epmd
  script=$(cat "$dir/server.pid" 2>/dev/null || true)
  node=$(cat "$dir/rabbitmq.pid" 2>/dev/null || true)
  epmd=$(cat "$dir/epmd.pid" 2>/dev/null || true)
  end_process "$script" 20
  end_process "$node" 10
  end_process "$epmd" 5
  rm -f "$dir/server.pid" "$dir/rabbitmq.pid" "$dir/epmd.pid"
}

case "$action" in
  start)
    [ -x "$server" ] || { echo "rabbitmq: $server missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
    command -v epmd >/dev/null || { echo "rabbitmq: epmd (Erlang) missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
    if ours "$(cat "$dir/server.pid" 2>/dev/null || true)" && stomp_connect; then exit 0; fi
    stop_broker
    rm -rf "$dir/pki" "$dir/mnesia" "$dir/log" "$env_file"
    mkdir -p "$dir/mnesia" "$dir/log"
    "$(dirname "$0")/../Tests/Servers/make_pki.sh" "$dir/pki"
    read -r epmd_port dist_port stomp_port ws_port wss_port <<< "$(free_ports 5)"
    node="tav-$$@localhost"
    cat > "$dir/rabbitmq.conf" <<CONF
listeners.tcp = none
stomp.listeners.tcp.1 = 127.0.0.1:$stomp_port
web_stomp.tcp.ip = 127.0.0.1
web_stomp.tcp.port = $ws_port
loopback_users.guest = true
web_stomp.ssl.ip = 127.0.0.1
web_stomp.ssl.port = $wss_port
web_stomp.ssl.certfile = $dir/pki/server.pem
web_stomp.ssl.keyfile = $dir/pki/server.key
web_stomp.ssl.cacertfile = $dir/pki/ca.pem
CONF
    echo '[rabbitmq_stomp,rabbitmq_web_stomp].' > "$dir/enabled_plugins"
    printf 'node=%s\nepmd=%s\ndist=%s\nstomp=%s\nws=%s\nwss=%s\n' \
      "$node" "$epmd_port" "$dist_port" "$stomp_port" "$ws_port" "$wss_port" > "$env_file.new"
    mv "$env_file.new" "$env_file"
    export RABBITMQ_NODENAME="$node" ERL_EPMD_PORT="$epmd_port" RABBITMQ_DIST_PORT="$dist_port"
    # A port mapper of its own, started here so that stopping ends exactly it (the node would start a shared one).
    nohup epmd -port "$epmd_port" -address 127.0.0.1 > "$dir/epmd.out" 2>&1 < /dev/null &
    echo $! > "$dir/epmd.pid"
    for _ in $(seq 1 40); do epmd -port "$epmd_port" -names >/dev/null 2>&1 && break; sleep 0.25; done
    if ! epmd -port "$epmd_port" -names >/dev/null 2>&1; then
      echo "rabbitmq: its Erlang port mapper did not start on 127.0.0.1:$epmd_port: $(tail -n 3 "$dir/epmd.out")" >&2
      stop_broker
      exit 1
    fi
    nohup "$server" > "$dir/server.out" 2>&1 < /dev/null &
    echo $! > "$dir/server.pid"
    ;;
  wait)
    [ -f "$env_file" ] || { echo "rabbitmq: no broker started from $dir (scripts/rabbitmq.sh start $dir)" >&2; exit 1; }
    for _ in $(seq 1 120); do
      if stomp_connect; then exit 0; fi
      if ! ours "$(cat "$dir/server.pid" 2>/dev/null || true)"; then
        echo "rabbitmq: the broker (node $(recorded node), STOMP on 127.0.0.1:$(recorded stomp)) exited while" \
          "starting; the end of $dir/server.out:" >&2
        tail -n 15 "$dir/server.out" >&2 || true
        stop_broker
        exit 1
      fi
      sleep 0.5
    done
    echo "rabbitmq: no STOMP answer on 127.0.0.1:$(recorded stomp) within 60 s; see $dir/server.out and $dir/log" >&2
    exit 1
    ;;
  stop)
    stop_broker
    ;;
  *)
    echo "usage: $0 start|wait|stop DIR" >&2; exit 2 ;;
esac
