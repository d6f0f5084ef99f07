#!/usr/bin/env python3
"""The local test backend: one aiohttp program serving the SDK's backend routes over TLS on 127.0.0.1.

Started on port 0 (or the --port given, as a restart in place asks); once listening it writes its port to
--port-file. State lives in memory for the run. With --hold it answers only its control routes until POST
/control/ready says its set-up is done; the other requests wait until then. With --kept FILE it writes, when it is
ended (SIGTERM or SIGINT), what a real service keeps across an outage (State.keep: each service names its own) to
FILE, and /control/ready puts that back (and removes the file) once the set-up is done: the restart in place of
scripts/local-backend.sh.
Every service has one route module under routes/ (its setup(app, state) adds its routes and names the services it
serves); routes/control.py holds the test-only control routes (failure injection, Date skew, request log).
"""
import argparse
import asyncio
import email.utils
import importlib.util
import json
import os
import signal
import ssl
import sys
import time

# The modules beyond the standard library, with the Debian packages that hold them: an interpreter without one is
# told what is missing instead of failing on the import.
NEEDED_MODULES = {"aiohttp": "python3-aiohttp", "jwt": "python3-jwt", "cryptography": "python3-cryptography"}
MISSING_MODULES = [name for name in NEEDED_MODULES if importlib.util.find_spec(name) is None]
if MISSING_MODULES:
    sys.stderr.write("backend: %s lacks the Python module%s %s (Debian: %s; scripts/install-deps.sh installs them "
                     "for /usr/bin/python3)\n" % (sys.executable, "s" if len(MISSING_MODULES) > 1 else "",
                                                  ", ".join(MISSING_MODULES),
                                                  " ".join(NEEDED_MODULES[name] for name in MISSING_MODULES)))
    sys.exit(2)

from aiohttp import web  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from routes import analytics, control, sdkconfig  # noqa: E402
from routes import anticheat, custominvites, ecommerce, friends, lobby, moderation, mods, oauth, presence, devtool  # noqa: E402
from routes import p2p, progression, push, rtc, sessions, sinks, stats, storage, tavauth, zim  # noqa: E402
from routes import gameplaydata, lobbysocket, mediaserver, overlaypages, socialprotocol  # noqa: E402

# One module per backend service; each adds its routes (and its control routes) to the application.
ROUTE_MODULES = [sdkconfig, analytics, friends, custominvites, presence, storage, sinks, lobby, rtc, sessions,
                 ecommerce, zim, anticheat, oauth, tavauth, progression, moderation, stats, devtool, p2p, push,
                 lobbysocket, mods, overlaypages, socialprotocol, gameplaydata, mediaserver]


class State:
    """What one run remembers: the control settings, the request log and each service's own data."""

    def __init__(self, args):
        self.args = args
        self.base_url = ""
        self.served = []
        # Service name -> the path prefix its routes sit under (its base URL is the backend's URL and the prefix).
        self.service_prefixes = {}
        self.injections = {}
        # Route name -> the event its held requests wait on (routes/control.py).
        self.holds = {}
        self.date_skew = 0
        self.date_text = None
        self.date_absent = False
        self.log = []
        # Called by /control/clear: services put back the settings their control routes change.
        self.clear_hooks = []
        # Called when an SDK configuration document is built: each gives client sections to hand out.
        self.client_sections = []
        # Service name -> (dump, load): the players' state the service keeps across a restart, as JSON.
        self.kept = {}
        # Set once the set-up is done; until then only control routes are answered.
        self.ready = asyncio.Event()

    def keep(self, name, dump, load):
        self.kept[name] = (dump, load)

    def write_kept(self, path):
        # It holds the backend's signing keys and the players' device credentials: the owner's alone.
        temporary = path + ".tmp"
        with os.fdopen(os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "w") as out:
            json.dump({name: dump() for name, (dump, _) in self.kept.items()}, out)
        os.rename(temporary, path)

    def read_kept(self, path):
        """Puts back what write_kept wrote, once; the names put back."""
        if not path or not os.path.exists(path):
            return []
        with open(path) as source:
            given = json.load(source)
        os.remove(path)
        for name, data in given.items():
            if name in self.kept:
                self.kept[name][1](data)
        return sorted(given)

    def take_injection(self, route):
        pending = self.injections.get(route)
        if not pending:
            return None
        first = pending[0]
        # "skip": that many requests of the route pass untouched before the injection applies.
        if first.get("skip", 0) > 0:
            first["skip"] -= 1
            return None
        first["count"] -= 1
        if first["count"] <= 0:
            pending.pop(0)
        return first

    def date_header(self):
        if self.date_absent:
            return ABSENT_DATE
        if self.date_text is not None:
            return self.date_text
        return email.utils.formatdate(time.time() + self.date_skew, usegmt=True)


# aiohttp writes a "Date" of its own when a response has none; this marker asks for none at all.
ABSENT_DATE = "\x00absent"
_write_headers = web.StreamResponse._write_headers


async def _write_headers_without_marked_date(self):
    if self._headers.get("Date") == ABSENT_DATE:
        del self._headers["Date"]
    await _write_headers(self)


web.StreamResponse._write_headers = _write_headers_without_marked_date


@web.middleware
async def log_and_inject(request, handler):
    state = request.app["state"]
    route = request.match_info.route.name
    if not request.path.startswith("/control/") and not state.ready.is_set():
        await state.ready.wait()
    if not request.path.startswith("/control/"):
        # The handler may add to its request's entry (a storage upload: when its body had all arrived).
        request["log_entry"] = {
            "route": route,
            "method": request.method,
            "path": request.path,
            "raw_path": request.rel_url.raw_path,
            # A storage blob's body streams to its handler and is never held here.
            "body": "" if route == "storage-blob-put" or not request.can_read_body
            else (await request.read()).decode("utf-8", "replace"),
            "query": dict(request.query),
            "raw_query": request.rel_url.raw_query_string,
            "headers": {name: value for name, value in request.headers.items()},
            "time": time.monotonic(),
        }
        state.log.append(request["log_entry"])
    injection = state.take_injection(route) if route else None
    if injection is not None:
        if injection.get("hold"):
            held = state.holds.setdefault(route, asyncio.Event())
            # Bounded: a test that never releases still ends.
            try:
                await asyncio.wait_for(held.wait(), 120)
            except asyncio.TimeoutError:
                pass
        if injection.get("delay"):
            await asyncio.sleep(float(injection["delay"]))
        if injection.get("drop"):
            request.transport.close()
            raise asyncio.CancelledError()
    if injection is not None and injection.get("passthrough"):
        # Only delayed: the route's own handler answers.
        response = await handler(request)
    elif injection is not None and injection.get("body_bytes"):
        return await stream_filler_body(request, injection)
    elif injection is not None:
        headers = {}
        if injection.get("retry_after") is not None:
            headers["Retry-After"] = str(injection["retry_after"])
        response = web.Response(status=int(injection.get("status", 500)), text=injection.get("body", ""),
                                content_type=injection.get("content_type", "application/json"), headers=headers)
    else:
        response = await handler(request)
    response.headers["Date"] = state.date_header()
    return response


async def stream_filler_body(request, injection):
    """A large JSON-looking body written a mebibyte at a time; a client that hangs up ends it."""
    total = injection["body_bytes"]
    response = web.StreamResponse(status=int(injection.get("status", 200)),
                                  headers={"Content-Type": injection.get("content_type", "application/json"),
                                           "Date": request.app["state"].date_header()})
    if injection.get("chunked"):
        response.enable_chunked_encoding()
    else:
        response.content_length = total
    await response.prepare(request)
    chunk = b"[" + b"0," * (1 << 19)
    written = 0
    try:
        while written < total:
            # The client hung up (a refused body): aiohttp would go on writing into the closed socket.
            if request.transport is None or request.transport.is_closing():
                break
            piece = chunk[:min(len(chunk), total - written)]
            await response.write(piece)
            written += len(piece)
        await response.write_eof()
    except (ConnectionResetError, ConnectionError, asyncio.CancelledError):
        pass
    return response


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--port-file", required=True)
    # 0: a free port. A restart in place asks for the port its players already use.
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--client-id", default="test-client")
    parser.add_argument("--client-secret", default="test-secret")
    # The address the media server's UDP sockets listen on and announce in "join_res".
    parser.add_argument("--media-address", default="127.0.0.1")
    # The host name of the backend's own URLs (it listens on 127.0.0.1 whatever the name): "localhost" lets the
    # media server's control channel carry a name under it (see scripts/run-sample.sh).
    parser.add_argument("--public-host", default="127.0.0.1")
    # How long a kept-alive connection may stay idle before the backend closes it (aiohttp's own default).
    parser.add_argument("--keepalive-timeout", type=float, default=75.0)
    # Only control routes are answered until POST /control/ready.
    parser.add_argument("--hold", action="store_true")
    # Where the players' state goes when the backend is ended, and where /control/ready takes it back from.
    parser.add_argument("--kept", default="")
    args = parser.parse_args()

    state = State(args)
    app = web.Application(middlewares=[log_and_inject])
    app["state"] = state
    for module in ROUTE_MODULES:
        state.served.extend(module.setup(app, state))
    control.setup(app, state)

    async def ready(request):
        restored = state.read_kept(args.kept)
        state.ready.set()
        return web.json_response({"restored": restored})
    app.router.add_post("/control/ready", ready, name="control-ready")

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)

    async def start_plain(setup):
        plain = web.Application(middlewares=[log_and_inject])
        plain["state"] = state
        setup(plain, state)
        plain_runner = web.AppRunner(plain, access_log=None)
        await plain_runner.setup()
        plain_site = web.TCPSite(plain_runner, "127.0.0.1", 0)
        await plain_site.start()
        return plain_site._server.sockets[0].getsockname()[1]

    def end(*_):
        # Ended in the loop's own thread, between two handlers: what is kept is whole. A folder gone meanwhile keeps
        # nothing, and the backend ends all the same.
        try:
            state.write_kept(args.kept)
        except OSError as failure:
            sys.stderr.write("backend: nothing kept (%s)\n" % failure)
        os._exit(0)

    async def start():
        if not args.hold:
            state.ready.set()
        if args.kept:
            for number in (signal.SIGTERM, signal.SIGINT):
                asyncio.get_running_loop().add_signal_handler(number, end)
        runner = web.AppRunner(app, access_log=None, keepalive_timeout=args.keepalive_timeout)
        await runner.setup()
        site = web.TCPSite(runner, "127.0.0.1", args.port, ssl_context=context)
        await site.start()
        # The developer authentication tool and the desktop cross-play service's login page listen apart, on plain
        # HTTP, as the real ones do on a desk.
        state.devtool_port = await start_plain(devtool.setup_tool)
        state.desktop_port = await start_plain(devtool.setup_desktop)
        # Pages of another origin for the overlay's browsers.
        state.elsewhere_url = "http://127.0.0.1:%d" % await start_plain(overlaypages.setup_elsewhere)
        port = site._server.sockets[0].getsockname()[1]
        state.base_url = "https://%s:%d" % (args.public_host, port)
        temporary = args.port_file + ".tmp"
        with open(temporary, "w") as out:
            out.write("%d\n" % port)
        os.rename(temporary, args.port_file)
        while True:
            await asyncio.sleep(3600)

    try:
        asyncio.run(start())
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
