"""A raw-socket WebSocket peer for what a WebSocket library will not send: close frames with 0 or 1 payload bytes,
a text frame whose UTF-8 is cut across TCP writes, a refused upgrade, an oversize handshake and the size of the
upgrade request it got. Listens on 127.0.0.1, an ephemeral port, and writes the port to the file named by the first
argument once listening."""
import base64
import hashlib
import os
import socket
import sys
import threading
import time

GUID = b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11"


def frame(opcode, payload, fin=True):
    head = bytes([(0x80 if fin else 0) | opcode])
    if len(payload) < 126:
        head += bytes([len(payload)])
    else:
        head += bytes([126]) + len(payload).to_bytes(2, "big")
    return head + payload


def serve(conn):
    try:
        request = b""
        # A request that stops without its blank line (a cut one) is taken as it is after a second of silence.
        conn.settimeout(1.0)
        while b"\r\n\r\n" not in request:
            try:
                chunk = conn.recv(4096)
            except socket.timeout:
                break
            if not chunk:
                return
            request += chunk
        conn.settimeout(None)
        lines = request.split(b"\r\n")
        path = lines[0].split(b" ")[1].decode()
        key = b""
        for line in lines[1:]:
            if line.lower().startswith(b"sec-websocket-key:"):
                key = line.split(b":", 1)[1].strip()
        if path == "/status503":
            conn.sendall(b"HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
            return
        accept = base64.b64encode(hashlib.sha1(key + GUID).digest())
        extra = b""
        if path == "/bigheaders":
            extra = b"X-Filler: " + b"f" * 70000 + b"\r\n"
        conn.sendall(b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                     b"Sec-WebSocket-Accept: " + accept + b"\r\n" + extra + b"\r\n")
        if path == "/close0":
            conn.sendall(frame(0x8, b""))
        elif path == "/close1":
            conn.sendall(frame(0x8, b"\x03"))
        elif path == "/request-size":
            # How long the upgrade request was.
            conn.sendall(frame(0x1, b"%d" % len(request)))
        elif path == "/utf8split":
            payload = "h\u00e9\u20ac\U0001F600!".encode()
            data = frame(0x1, payload)
            # Cut inside the two-, three- and four-byte characters, each piece its own TCP write.
            for start, end in ((0, 4), (4, 6), (6, 9), (9, len(data))):
                conn.sendall(data[start:end])
                time.sleep(0.15)
            conn.sendall(frame(0x8, (1000).to_bytes(2, "big") + b"done"))
        # Hold the connection until the client goes.
        conn.settimeout(10)
        while conn.recv(4096):
            pass
    except OSError:
        pass
    finally:
        conn.close()


def main():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    with open(sys.argv[1] + ".tmp", "w") as out:
        out.write(str(listener.getsockname()[1]))
    os.rename(sys.argv[1] + ".tmp", sys.argv[1])
    # Ends with the test process that started it.
    threading.Thread(target=lambda: (sys.stdin.read(), os._exit(0)), daemon=True).start()
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    main()
