"""The push services over STOMP 1.2 on WebSocket: GET /push/ws is the per-account push connection (an OAuth access
token as bearer, "Vell-Connect-Protocol: stomp", an empty "Vell-Connect-Device-Id"; SUBSCRIBE to
"<deployment>/account/<accountId>" without a leading slash is answered with "core.connect.v1.connected" and a fresh
connection id, then with the friends' presence, routes/presence.py); GET /stomp/ws is the per-product-user messaging channel (a TAVAuth product-user token as bearer;
SUBSCRIBE to the user's own "/<deployment>/account/<puid>"; SEND to another user's destination is relayed with the
authenticated sender in "from" and any client "x-vell-source" stripped; server messages carry "x-vell-source:
trusted"). Control routes under /control/push and /control/stomp push envelopes, ERROR frames and closes on demand,
refuse upgrades, hold CONNECTED back, fail subscriptions, issue product-user tokens and show what the clients sent."""
import asyncio
import json
import uuid

from aiohttp import WSMsgType, web

from routes import accounts as shared

PROTOCOLS = ("v12.stomp", "v11.stomp", "v10.stomp")


def parse_frames(buffer):
    """(frames, rest): complete frames of the text buffer as (command, headers, body); heart-beats are skipped."""
    frames = []
    while True:
        stripped = buffer.lstrip("\r\n")
        end = stripped.find("\0")
        if end < 0:
            return frames, stripped
        raw, buffer = stripped[:end], stripped[end + 1:]
        head, _, body = raw.partition("\n\n")
        lines = head.split("\n")
        headers = {}
        for line in lines[1:]:
            name, _, value = line.rstrip("\r").partition(":")
            headers.setdefault(name.lower(), value)
        frames.append((lines[0].strip(), headers, body))


def frame(command, headers, body=""):
    data = body.encode("utf-8")
    lines = [command] + ["%s:%s" % item for item in headers.items()]
    if data:
        lines.append("content-length:%d" % len(data))
    return "\n".join(lines) + "\n\n" + body + "\0"


class Session:
    def __init__(self, ws, owner, kind):
        self.ws = ws
        self.owner = owner
        self.kind = kind
        self.subscriptions = {}  # id -> destination
        self.next_message = 0
        self.connection_id = None  # told to the client in its "connected" message

    async def send(self, text):
        if not self.ws.closed:
            await self.ws.send_str(text)

    async def message(self, destination, body, extra=None):
        """Sends body on each subscription to destination; how many there were."""
        count = 0
        for sub_id, subscribed in list(self.subscriptions.items()):
            if subscribed == destination:
                self.next_message += 1
                headers = {"destination": destination, "subscription": sub_id,
                           "message-id": "m-%d" % self.next_message, "content-type": "application/json"}
                headers.update(extra or {})
                await self.send(frame("MESSAGE", headers, body))
                count += 1
        return count


async def push_to_channels(state, puid, body):
    """Sends body as a trusted message to every messaging channel of puid; the number of deliveries."""
    push_state = getattr(state, "push", None)
    if push_state is None:
        return 0
    text = json.dumps(body)
    count = 0
    for session in list(push_state["sessions"]):
        if session.kind == "channel" and session.owner == puid:
            for destination in set(session.subscriptions.values()):
                await session.message(destination, text, {"x-vell-source": "trusted"})
                count += 1
    return count


def setup(app, state):
    store = shared.get(state)
    push = {"sessions": [], "log": {"upgrades": [], "connects": [], "subscribes": [], "sends": []},
            "refuse": 0, "connect_error": None, "suppress_connected": False, "fail_subscribe": 0,
            "fail_send": 0, "connect_delay": 0, "close_on_connect": 0}
    state.push = push

    def clear():
        push["log"] = {"upgrades": [], "connects": [], "subscribes": [], "sends": []}
        push.update({"refuse": 0, "connect_error": None, "suppress_connected": False, "fail_subscribe": 0,
                     "fail_send": 0, "connect_delay": 0, "close_on_connect": 0})
    state.clear_hooks.append(clear)

    def bearer_record(request, kind):
        header = request.headers.get("Authorization", "")
        if not header.startswith("Bearer "):
            return None
        return store.take(header[len("Bearer "):], kind)

    async def receipt(session, headers):
        if "receipt" in headers:
            await session.send(frame("RECEIPT", {"receipt-id": headers["receipt"]}))

    async def error(session, headers, body, close=False):
        extra = {"receipt-id": headers["receipt"]} if "receipt" in headers else {}
        extra["content-type"] = "application/json"
        await session.send(frame("ERROR", extra, body))
        if close:
            await session.ws.close()

    async def serve(request, kind):
        push["log"]["upgrades"].append({"kind": kind, "headers": dict(request.headers)})
        if push["refuse"] > 0:
            push["refuse"] -= 1
            return web.Response(status=403, text="refused")
        if kind == "push":
            record = bearer_record(request, "oauth_access")
            owner = record.get("account_id") if record else None
            if (request.headers.get("Vell-Connect-Protocol") != "stomp"
                    or request.headers.get("Vell-Connect-Device-Id", None) != ""):
                return web.Response(status=400, text="bad upgrade headers")
        else:
            record = bearer_record(request, "tav_access")
            owner = record.get("product_user_id") if record else None
        if not owner:
            return web.Response(status=401, text="bad token")
        ws = web.WebSocketResponse(protocols=PROTOCOLS, heartbeat=None)
        await ws.prepare(request)
        session = Session(ws, owner, kind)
        push["sessions"].append(session)
        buffer = ""
        try:
            async for message in ws:
                if message.type == WSMsgType.TEXT:
                    buffer += message.data
                elif message.type == WSMsgType.BINARY:
                    buffer += message.data.decode("utf-8", "replace")
                else:
                    break
                frames, buffer = parse_frames(buffer)
                for command, headers, body in frames:
                    await handle(session, command, headers, body)
        finally:
            push["sessions"].remove(session)
        return ws

    async def handle(session, command, headers, body):
        if command in ("CONNECT", "STOMP"):
            push["log"]["connects"].append({"kind": session.kind, "headers": headers})
            if push["close_on_connect"] > 0:
                # Accept the upgrade, then drop the session before it begins.
                push["close_on_connect"] -= 1
                await session.ws.close()
                return
            if session.kind == "push" and push["connect_error"] is not None:
                text, push["connect_error"] = push["connect_error"], None
                await error(session, {}, text, close=True)
                return
            if push["connect_delay"]:
                await asyncio.sleep(float(push["connect_delay"]))
            await session.send(frame("CONNECTED", {"version": "1.2", "heart-beat": "0,0",
                                                   "session": uuid.uuid4().hex, "server": "tav-test"}))
        elif command == "SUBSCRIBE":
            destination = headers.get("destination", "")
            push["log"]["subscribes"].append({"kind": session.kind, "headers": headers})
            if session.kind == "push":
                prefix, _, account = destination.rpartition("/account/")
                if destination.startswith("/") or account != session.owner or not prefix:
                    await error(session, headers, json.dumps({"correlationId": "c", "timestamp": "t",
                                                              "statusCode": 4002, "message": "bad destination",
                                                              "type": "error"}))
                    return
                session.subscriptions[headers.get("id", "")] = destination
                await receipt(session, headers)
                if not push["suppress_connected"]:
                    session.connection_id = uuid.uuid4().hex
                    envelope = {"correlationId": uuid.uuid4().hex, "connectionId": session.connection_id,
                                "type": "core.connect.v1.connected", "timestamp": 1700000000000, "payload": {}}
                    await session.message(destination, json.dumps(envelope))
                    tell = getattr(state, "presence_for_subscriber", None)
                    if tell is not None:
                        await tell(session, destination)
                return
            _, _, puid = destination.rpartition("/account/")
            if push["fail_subscribe"] > 0 or puid != session.owner or not destination.startswith("/"):
                push["fail_subscribe"] = max(0, push["fail_subscribe"] - 1)
                await error(session, headers, "subscription refused")
                return
            session.subscriptions[headers.get("id", "")] = destination
            await receipt(session, headers)
        elif command == "UNSUBSCRIBE":
            session.subscriptions.pop(headers.get("id", ""), None)
            await receipt(session, headers)
        elif command == "SEND" and session.kind == "channel":
            destination = headers.get("destination", "")
            push["log"]["sends"].append({"headers": headers, "body": body})
            try:
                given = json.loads(body)
            except ValueError:
                given = None
            if push["fail_send"] > 0 or not isinstance(given, dict):
                push["fail_send"] = max(0, push["fail_send"] - 1)
                await error(session, headers, "send refused")
                return
            # The backend vouches for the sender: "from" is the authenticated user, whatever the client wrote.
            given["from"] = session.owner
            relayed = json.dumps(given)

            async def deliver(text=relayed):
                count = 0
                for other in list(push["sessions"]):
                    if other.kind == "channel":
                        count += await other.message(destination, text)
                return count
            relay = getattr(state, "p2p_relay", None)
            if relay is not None and str(given.get("type", "")).lower().startswith("com.vaverazid.p2p."):
                await relay(given, deliver)
            else:
                await deliver()
            await receipt(session, headers)
        elif command == "DISCONNECT":
            await receipt(session, headers)
            await session.ws.close()

    async def push_ws(request):
        return await serve(request, "push")

    async def channel_ws(request):
        return await serve(request, "channel")

    def sessions_of(kind, owner):
        return [s for s in push["sessions"] if s.kind == kind and (owner is None or s.owner == owner)]

    async def control_push_send(request):
        given = await request.json()
        body = given["raw"] if "raw" in given else json.dumps(given.get("envelope"))
        count = 0
        for session in sessions_of("push", given.get("accountId")):
            for destination in set(session.subscriptions.values()):
                await session.message(destination, body)
                count += 1
        return web.json_response({"sent": count})

    async def control_error(request):
        given = await request.json()
        kind = "push" if request.path.startswith("/control/push") else "channel"
        count = 0
        for session in sessions_of(kind, given.get("owner")):
            await error(session, {}, given.get("body", ""), close=bool(given.get("close")))
            count += 1
        return web.json_response({"sent": count})

    async def control_close(request):
        given = await request.json()
        kind = "push" if request.path.startswith("/control/push") else "channel"
        sessions = sessions_of(kind, given.get("owner"))
        for session in sessions:
            await session.ws.close()
        return web.json_response({"closed": len(sessions)})

    async def control_mode(request):
        given = await request.json()
        for key in ("refuse", "connect_error", "suppress_connected", "fail_subscribe", "fail_send", "connect_delay",
                    "close_on_connect"):
            if key in given:
                push[key] = given[key]
        return web.json_response({})

    async def control_log(request):
        return web.json_response(push["log"])

    async def control_token(request):
        given = await request.json()
        token = store.issue("tav_access", int(given.get("seconds", 3600)), product_user_id=given["puid"], login=None)
        return web.json_response({"token": token})

    async def control_channel_send(request):
        given = await request.json()
        body = given["raw"] if "raw" in given else json.dumps(given.get("body"))
        extra = {"x-vell-source": given.get("source", "trusted")} if given.get("source", "trusted") else {}
        count = 0
        for session in sessions_of("channel", given.get("puid")):
            for destination in set(session.subscriptions.values()):
                await session.message(destination, body, extra)
                count += 1
        return web.json_response({"sent": count})

    app.router.add_get("/push/ws", push_ws, name="push-ws")
    app.router.add_get("/stomp/ws", channel_ws, name="stomp-ws")
    app.router.add_post("/control/push/send", control_push_send, name="control-push-send")
    app.router.add_post("/control/push/error", control_error, name="control-push-error")
    app.router.add_post("/control/push/close", control_close, name="control-push-close")
    app.router.add_post("/control/push/mode", control_mode, name="control-push-mode")
    app.router.add_get("/control/push/log", control_log, name="control-push-log")
    app.router.add_post("/control/stomp/token", control_token, name="control-stomp-token")
    app.router.add_post("/control/stomp/send", control_channel_send, name="control-stomp-send")
    app.router.add_post("/control/stomp/error", control_error, name="control-stomp-error")
    app.router.add_post("/control/stomp/close", control_close, name="control-stomp-close")
    # WebSocket endpoints, named by the push components' own configuration, not by the SDK configuration.
    return []
