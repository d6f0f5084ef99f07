#!/usr/bin/python3
"""Scripted HTTPS server for the transport tests (standard library only).

Each --listen CERT,KEY,PORTFILE[,tls1] opens one TLS listener on 127.0.0.1, port 0; the chosen port is written to
PORTFILE once it listens. With tls1 the listener speaks TLS 1.0 only, with RSA key exchange (AES128-SHA) for an RSA
key and ECDHE-ECDSA-AES128-SHA for an EC key, as a legacy endpoint would. With suite=NAME it speaks TLS 1.2 at most
and offers that one OpenSSL suite only (e.g. AES128-SHA, without forward secrecy). Routes (query values are percent-decoded):
  /echo                      200, JSON {"method","path","headers":[[name,value],...],"body_length","body_sha256"}
  /respond?status=&body=&type=&h=Name:Value (h repeats)   any status, body and headers
  /failthen?key=&times=&status=&retry_after=   answers `status` `times` times per key, then 200 "ok"
  /redirect?to=&code=        a redirect to `to`
  /delay?seconds=            waits, then 200
  /trickle?bytes=&interval=  Content-Length bytes, one byte per interval
  /stall?sent=&total=        sends `sent` of `total` body bytes, then stays silent
  /reset?sent=&total=        sends `sent` of `total` body bytes, then resets the connection
  /drop                      closes the connection without an answer
  /idleclose?seconds=        200 "ok"; a connection then idle that long is closed by the server (TLS close notice,
                             then FIN), as a server's keep-alive time-out does
  /idlecloses                how many connections the server has closed so far for idleness
  /accepts                   JSON object: listener port -> connections it accepted, refused handshakes included
  /gzip?bytes=               a gzip body that decodes to `bytes` bytes of "a"
  /bytes?count=              `count` bytes of "b"
  /bigheader?bytes=          a header line of `bytes` bytes
  /nostatus                  a status line without a code
  /log                       JSON list of {"path","time","port"} of every request so far, port the listener's
                             (/log?clear=1 empties it)
"""
import gzip
import hashlib
import json
import os
import select
import socket
import ssl
import struct
import sys
import threading
import time
import urllib.parse
import warnings
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

LOG = []
LOG_LOCK = threading.Lock()
COUNTERS = {}
# Connections accepted per listener port, handshakes refused included.
ACCEPTS = {}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    idle_close = 0.0

    def log_message(self, *args):
        pass

    def handle_one_request(self):
        if self.idle_close > 0 and not self.connection.pending():
            if not select.select([self.connection], [], [], self.idle_close)[0]:
                try:
                    self.connection.settimeout(0.5)
                    self.connection.unwrap().shutdown(socket.SHUT_WR)
                except (OSError, ValueError):
                    pass
                # Counted once both are sent: a test waits on this rather than on a guess of the time it takes.
                with LOG_LOCK:
                    COUNTERS["(idle close)"] = COUNTERS.get("(idle close)", 0) + 1
                self.close_connection = True
                return
        super().handle_one_request()

    def _query(self):
        parsed = urllib.parse.urlsplit(self.path)
        return parsed.path, urllib.parse.parse_qs(parsed.query, keep_blank_values=True)

    def _send(self, status, body=b"", headers=(), content_type="text/plain"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if body and self.command != "HEAD":
            self.wfile.write(body)

    def _body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def _handle(self):
        path, query = self._query()
        body = self._body()
        with LOG_LOCK:
            if path not in ("/log", "/idlecloses", "/accepts"):
                LOG.append({"path": self.path, "time": time.time(), "method": self.command,
                            "port": self.server.server_address[1]})
        one = lambda name, default="": query.get(name, [default])[0]
        if path == "/echo":
            payload = {"method": self.command, "path": self.path, "headers": [[k, v] for k, v in self.headers.items()],
                       "body_length": len(body), "body_sha256": hashlib.sha256(body).hexdigest()}
            self._send(200, json.dumps(payload).encode(), content_type="application/json")
        elif path == "/respond":
            headers = [tuple(h.split(":", 1)) for h in query.get("h", [])]
            self._send(int(one("status", "200")), one("body").encode(), headers,
                       one("type", "application/json"))
        elif path == "/failthen":
            key = one("key")
            with LOG_LOCK:
                COUNTERS[key] = COUNTERS.get(key, 0) + 1
                count = COUNTERS[key]
            if count <= int(one("times", "1")):
                headers = [("Retry-After", one("retry_after"))] if one("retry_after") else []
                self._send(int(one("status", "503")), b"", headers)
            else:
                self._send(200, b"ok")
        elif path == "/redirect":
            self._send(int(one("code", "302")), b"", [("Location", one("to")), ("X-Redirect-Only", "1")])
        elif path == "/delay":
            time.sleep(float(one("seconds", "1")))
            self._send(200, b"late")
        elif path == "/trickle":
            count, interval = int(one("bytes", "5")), float(one("interval", "0.2"))
            self.send_response(200)
            self.send_header("Content-Length", str(count))
            self.end_headers()
            self.wfile.flush()
            for _ in range(count):
                time.sleep(interval)
                self.wfile.write(b"t")
                self.wfile.flush()
        elif path in ("/stall", "/reset"):
            sent, total = int(one("sent", "10")), int(one("total", "1000"))
            self.send_response(200)
            self.send_header("Content-Length", str(total))
            self.end_headers()
            self.wfile.write(b"s" * sent)
            self.wfile.flush()
            if path == "/stall":
                time.sleep(float(one("seconds", "30")))
            else:
                # Linger 0 and a close without close_notify: the peer sees a reset mid-body.
                self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                socket.socket.close(self.connection)
            self.close_connection = True
        elif path == "/drop":
            self.close_connection = True
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            socket.socket.close(self.connection)
        elif path == "/idleclose":
            self.idle_close = float(one("seconds", "1"))
            self._send(200, b"ok")
        elif path == "/gzip":
            data = gzip.compress(b"a" * int(one("bytes", "1000")))
            self._send(200, data, [("Content-Encoding", "gzip")])
        elif path == "/bytes":
            self._send(200, b"b" * int(one("count", "1000")), content_type="application/octet-stream")
        elif path == "/bigheader":
            self._send(200, b"big", [("X-Big", "b" * int(one("bytes", "200000")))])
        elif path == "/nostatus":
            self.wfile.write(b"HTTP/1.1 \r\nContent-Length: 2\r\n\r\nno")
            self.wfile.flush()
            self.close_connection = True
        elif path == "/idlecloses":
            with LOG_LOCK:
                closes = COUNTERS.get("(idle close)", 0)
            self._send(200, str(closes).encode())
        elif path == "/log":
            with LOG_LOCK:
                payload = json.dumps(LOG).encode()
                if one("clear"):
                    LOG.clear()
            self._send(200, payload, content_type="application/json")
        elif path == "/accepts":
            with LOG_LOCK:
                payload = json.dumps({str(port): count for port, count in ACCEPTS.items()}).encode()
            self._send(200, payload, content_type="application/json")
        else:
            self._send(404, b"")

    do_GET = do_POST = do_PUT = do_PATCH = do_DELETE = do_HEAD = _handle


class TlsServer(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, context):
        super().__init__(("127.0.0.1", 0), Handler)
        self.context = context

    def get_request(self):
        raw, address = self.socket.accept()
        with LOG_LOCK:
            ACCEPTS[self.server_address[1]] = ACCEPTS.get(self.server_address[1], 0) + 1
        # The handshake runs in the handler's thread, on its first read.
        return self.context.wrap_socket(raw, server_side=True, do_handshake_on_connect=False), address

    def handle_error(self, request, client_address):
        pass


def main():
    servers = []
    args = sys.argv[1:]
    while args:
        flag, value = args[0], args[1]
        args = args[2:]
        if flag == "--listen":
            cert, key, port_file, *options = value.split(",")
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            if "tls1" in options:
                with warnings.catch_warnings():
                    warnings.simplefilter("ignore", DeprecationWarning)
                    context.minimum_version = context.maximum_version = ssl.TLSVersion.TLSv1
                context.set_ciphers("AES128-SHA:ECDHE-ECDSA-AES128-SHA:@SECLEVEL=0")
            for option in options:
                if option.startswith("suite="):
                    context.maximum_version = ssl.TLSVersion.TLSv1_2
                    context.set_ciphers(option[len("suite="):])
            context.load_cert_chain(cert, key)
            server = TlsServer(context)
            servers.append((server, port_file))
    for server, port_file in servers:
        threading.Thread(target=server.serve_forever, daemon=True).start()
        with open(port_file + ".tmp", "w") as out:
            out.write(str(server.server_address[1]))
        os.rename(port_file + ".tmp", port_file)
    threading.Event().wait()


if __name__ == "__main__":
    main()
