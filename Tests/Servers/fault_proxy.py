#!/usr/bin/python3
"""TCP relay that injects faults for the transport tests (standard library only).

  fault_proxy.py --target HOST:PORT --port-file FILE --control-file FILE

Listens on 127.0.0.1, port 0, and relays every accepted connection to the target; the relay port and the control
port are written to their files once listening. A test sends one line to the control port and reads "ok":

  mode KEY=VALUE ...   the fault for connections accepted from now on (keys left out take their defaults)
  count                answers the number of connections accepted so far
  drop                 resets every connection relayed now (a front end that loses them all at once)
  arrivals             answers one line per connection accepted so far: its time on CLOCK_MONOTONIC in seconds and
                       1 when it was admitted, 0 when the admission rate turned it away
  fired                answers the number of connections whose action has fired so far

Keys of mode (all about the server-to-client direction, which is where a client waits):
  listen=open|refuse|drop-syn   refuse: nothing listens on the port (held, not listening); drop-syn: the port
                                listens with a full accept queue, so connection attempts hang
  blackhole=1                   accept and read, never connect to the target nor send a byte
  after=N                       the action fires once N bytes have been relayed to the client
  idle=SECONDS                  the action fires when the server has been silent that long after its first byte
  action=none|stall|fin|rst     stall: stop relaying and keep both sides open; fin: half-close towards the client;
                                rst: reset the client's connection
  delay=SECONDS chunk=BYTES     relay at most BYTES at a time, waiting SECONDS before each piece
  admit=N                       admit at most N new connections in any second and reset the others at once
                                (0: reset every one, an outage whose arrivals are still counted; -1: no limit)
"""
import os
import select
import socket
import struct
import sys
import threading
import time
from collections import deque

LOCK = threading.Lock()
MODE = {}
ACCEPTED = 0
# (monotonic seconds, admitted) of every accepted connection; the admitted ones of the last second; the live relays.
ARRIVALS = []
ADMITTED = deque()
RELAYS = set()
FIRED = 0


def defaults():
    return {"listen": "open", "blackhole": "0", "after": "-1", "idle": "0", "action": "none", "delay": "0",
            "chunk": "65536", "admit": "-1"}


def reset(sock):
    try:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        sock.close()
    except OSError:
        pass


def drain_until_closed(client):
    try:
        while client.recv(65536):
            pass
    except OSError:
        pass
    client.close()


def relay(client, mode, target):
    if mode["blackhole"] == "1":
        drain_until_closed(client)
        return
    try:
        server = socket.create_connection(target)
    except OSError:
        reset(client)
        return
    with LOCK:
        RELAYS.add((client, server))
    after, idle, action = int(mode["after"]), float(mode["idle"]), mode["action"]
    delay, chunk = float(mode["delay"]), int(mode["chunk"])
    sent = 0
    last = None
    stalled = False
    sockets = [client, server]
    try:
        while True:
            timeout = 0.05 if idle > 0 else 1.0
            readable, _, _ = select.select(sockets, [], [], timeout)
            if not readable and idle > 0 and last is not None and not stalled and time.time() - last >= idle:
                if fire(action, client, server):
                    return
                stalled = True
                continue
            if client in readable:
                data = client.recv(65536)
                if not data:
                    break
                if not stalled:
                    server.sendall(data)
            if server in readable and not stalled:
                data = server.recv(chunk)
                if not data:
                    client.shutdown(socket.SHUT_WR)
                    drain_until_closed(client)
                    return
                last = time.time()
                if after >= 0 and sent + len(data) >= after:
                    client.sendall(data[: after - sent])
                    sent = after
                    if fire(action, client, server):
                        return
                    stalled = True
                    continue
                if delay > 0:
                    time.sleep(delay)
                client.sendall(data)
                sent += len(data)
    except OSError:
        pass
    finally:
        with LOCK:
            RELAYS.discard((client, server))
        server.close()
        client.close()


def admitted(mode, now):
    """Whether a connection arriving now is let through by the admission rate (LOCK held)."""
    limit = int(mode["admit"])
    if limit < 0:
        return True
    while ADMITTED and ADMITTED[0] <= now - 1.0:
        ADMITTED.popleft()
    if len(ADMITTED) >= limit:
        return False
    ADMITTED.append(now)
    return True


def drop_all():
    """Ends every relay at once: a socket another thread waits on is only released when that wait ends, so each is
    shut down (which wakes its relay, whose close then resets it) instead of closed here."""
    with LOCK:
        relays = list(RELAYS)
        RELAYS.clear()
    for client, server in relays:
        for sock in (client, server):
            try:
                sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
    return len(relays)


def fire(action, client, server):
    """Applies the action; true when the connection is over."""
    if action == "rst":
        reset(client)
        server.close()
        count_fired()
        return True
    if action == "fin":
        client.shutdown(socket.SHUT_WR)
        server.close()
        count_fired()
        drain_until_closed(client)
        return True
    count_fired()
    return False  # stall (and none once the trigger fired): keep both sides open, relay nothing more


def count_fired():
    """Counted once the action is in force: a test waits on this instead of guessing how long the relay takes."""
    global FIRED
    with LOCK:
        FIRED += 1


class Listener:
    def __init__(self):
        self.sock = None
        self.idle = None
        self.fillers = []
        self.port = 0
        self.how = None
        self.open("open")

    def open(self, how):
        if how == self.how:
            return
        self.how = how
        self.close()
        sock = socket.socket()
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        sock.bind(("127.0.0.1", self.port))
        self.port = sock.getsockname()[1]
        if how == "refuse":
            # Bound but not listening: connections are refused, and the port stays ours for the next mode (closed,
            # any program on the machine could be handed it meanwhile).
            self.idle = sock
            return
        if how == "drop-syn":
            # Backlog 0 holds one connection; two fillers that are never accepted leave the queue full.
            sock.listen(0)
            for _ in range(2):
                filler = socket.socket()
                filler.setblocking(False)
                filler.connect_ex(("127.0.0.1", self.port))
                self.fillers.append(filler)
            self.idle = sock
            return
        # Room for a whole crowd's reconnects in one burst: an overflow would add the kernel's own retry delay.
        sock.listen(1024)
        self.sock = sock

    def close(self):
        if self.sock is not None:
            self.sock.close()
            self.sock = None
        if self.idle is not None:
            self.idle.close()
            self.idle = None
        for filler in self.fillers:
            filler.close()
        self.fillers = []


def main():
    global MODE, ACCEPTED
    args = dict(zip(sys.argv[1::2], sys.argv[2::2]))
    host, port = args["--target"].rsplit(":", 1)
    target = (host, int(port))
    MODE = defaults()
    listener = Listener()
    control = socket.socket()
    control.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    control.bind(("127.0.0.1", 0))
    control.listen(8)
    for name, value in (("--port-file", listener.port), ("--control-file", control.getsockname()[1])):
        with open(args[name] + ".tmp", "w") as out:
            out.write(str(value))
        os.rename(args[name] + ".tmp", args[name])
    while True:
        watched = [control] + ([listener.sock] if listener.sock is not None else [])
        readable, _, _ = select.select(watched, [], [], 0.5)
        if control in readable:
            conn, _ = control.accept()
            line = conn.makefile("r").readline().split()
            reply = "ok\n"
            if line and line[0] == "mode":
                mode = defaults()
                mode.update(item.split("=", 1) for item in line[1:])
                with LOCK:
                    MODE = mode
                listener.open(mode["listen"])
            elif line and line[0] == "count":
                reply = "%d\n" % ACCEPTED
            elif line and line[0] == "drop":
                reply = "%d\n" % drop_all()
            elif line and line[0] == "arrivals":
                with LOCK:
                    reply = "".join("%.6f %d\n" % arrival for arrival in ARRIVALS)
            elif line and line[0] == "fired":
                with LOCK:
                    reply = "%d\n" % FIRED
            else:
                reply = "error\n"
            conn.sendall(reply.encode())
            conn.close()
        if listener.sock is not None and listener.sock in readable:
            client, _ = listener.sock.accept()
            now = time.monotonic()
            with LOCK:
                ACCEPTED += 1
                mode = dict(MODE)
                let_in = admitted(mode, now)
                ARRIVALS.append((now, 1 if let_in else 0))
            if not let_in:
                reset(client)
                continue
            threading.Thread(target=relay, args=(client, mode, target), daemon=True).start()


if __name__ == "__main__":
    main()
