#!/usr/bin/env bash
# Two brokers of scripts/rabbitmq.sh side by side, as two checkouts would run them: each on free ports of its own
# (none of RabbitMQ's usual ones), with its own node name and port mapper; stopping one ends its processes only,
# and the other still answers.
#   check-brokers.sh <source root>
set -euo pipefail
script="$1/scripts/rabbitmq.sh"
work="$(mktemp -d /tmp/tav-brokers.XXXXXX)"
trap '"$script" stop "$work/a" || true; "$script" stop "$work/b" || true; rm -rf "$work"' EXIT

fail() { echo "check-brokers: $*" >&2; exit 1; }
value() { sed -n "s/^$2=//p" "$work/$1/broker.env"; }

"$script" start "$work/a"
"$script" start "$work/b"
"$script" wait "$work/a"
"$script" wait "$work/b"

for key in node epmd dist stomp ws wss; do
  [ "$(value a $key)" != "$(value b $key)" ] || fail "both brokers have $key $(value a $key)"
done
for port in $(value a epmd) $(value a dist) $(value a stomp) $(value a ws) $(value a wss); do
  case "$port" in 4369|5672|25672|61613|15674|15673) fail "a broker took the usual port $port" ;; esac
done

pids="$(cat "$work/a/server.pid" "$work/a/rabbitmq.pid" "$work/a/epmd.pid")"
"$script" stop "$work/a"
for pid in $pids; do
  if [ -r "/proc/$pid/environ" ] && { tr '\0' '\n' < "/proc/$pid/environ"; } 2>/dev/null | grep -qxF \
    "RABBITMQ_MNESIA_BASE=$work/a/mnesia"; then
    fail "process $pid of the stopped broker still runs"
  fi
done
epmd -port "$(value b epmd)" -names | grep -q "name ${node_b:=$(value b node | cut -d@ -f1)} " ||
  fail "the other broker's port mapper lost its node"
"$script" wait "$work/b" || fail "the other broker stopped answering"
echo "check-brokers: two brokers ran side by side; stopping one left the other"
