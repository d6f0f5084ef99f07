"""The lobby service's per-user WebSocket: GET /lobby/ws/{deployment} (wss on the backend's port, sub-protocol
"wss", a product-user bearer token issued by the backend). Requests {"name", "requestId", "payload"} are answered
"success" or, for create, join, read and recover, "lobbyinfo" with a small lobby document, unless a test scripted
otherwise through /control/lobby-socket/script. Every frame in either direction and every upgrade is recorded.

Control routes:
  POST /control/lobby-socket/token   {"puid"}: a fresh product-user token for that user -> {"token"}
  POST /control/lobby-socket/script  {"match": request name or "*", "count": n, "action": "answer" | "error" |
        "drop" | "duplicate" | "close" | "abort", "delay": seconds, "name", "payload", "statusCode", "errorCode",
        "errorMessage", "closeCode"}: the next n matching requests get this treatment
  POST /control/lobby-socket/push    {"text"} or {"message"}: sent to every open socket
  POST /control/lobby-socket/close   {"code"} or {"abort": true}: ends every open socket
  POST /control/lobby-socket/refuse  {"statuses": [...]}: the next upgrades are refused with these statuses
  POST /control/lobby-socket/greet   {"text"}: sent right after every later upgrade
  GET  /control/lobby-socket/frames  -> {"upgrades": [...], "frames": [{"dir", "puid", "text"}]}
"""
import asyncio
import json

from aiohttp import WSMsgType, web

from routes import accounts as shared

INFO_KINDS = ("create", "join", "read", "recover")


def fresh():
    return {"script": [], "frames": [], "upgrades": [], "sockets": [], "refuse": [], "greet": []}


def setup(app, state):
    store = shared.get(state)
    lobby = fresh()
    state.lobby_socket = lobby

    def clear():
        lobby.update({key: value for key, value in fresh().items() if key != "sockets"})
    state.clear_hooks.append(clear)

    def take_rule(name):
        for rule in lobby["script"]:
            if rule["match"] in ("*", name):
                rule["count"] -= 1
                if rule["count"] <= 0:
                    lobby["script"].remove(rule)
                return rule
        return None

    def document(name, request_id, payload, deployment):
        lobby_id = payload.get("lobbyId") or "lobby-" + request_id[:8]
        return {"name": "lobbyinfo", "requestId": request_id, "payload": {
            "publicData": {"deployment": deployment, "id": lobby_id, "bucket": "b", "totalPlayers": 1,
                           "openPublicPlayers": 3, "publicPlayers": [], "started": False, "attributes": {},
                           "settings": {"maxPublicPlayers": 4, "allowInvites": True, "shouldAdvertise": True,
                                        "allowReadById": True, "allowJoinViaPresence": True,
                                        "allowJoinInProgress": False, "allowConferenceRoom": False,
                                        "allowMigration": False, "rejoinAfterKick": "open"}},
            "privateData": {"index": 0, "lock": "lock-" + lobby_id, "invites": [], "historicalPlayers": []},
            "name": "lobbyinfo"}}

    async def send(socket, text):
        lobby["frames"].append({"dir": "out", "puid": socket["puid"], "text": text})
        await socket["ws"].send_str(text)

    async def answer(socket, message):
        name = message.get("name") if isinstance(message, dict) else None
        request_id = message.get("requestId", "") if isinstance(message, dict) else ""
        payload = message.get("payload") if isinstance(message, dict) else None
        payload = payload if isinstance(payload, dict) else {}
        rule = take_rule(name) or {"action": "answer"}
        if rule.get("delay"):
            await asyncio.sleep(float(rule["delay"]))
        action = rule.get("action", "answer")
        if action == "drop":
            return
        if action == "close":
            await socket["ws"].close(code=int(rule.get("closeCode", 1000)))
            return
        if action == "abort":
            socket["ws"]._req.transport.abort()
            return
        if action == "error":
            reply = {"name": "error", "requestId": request_id, "payload": {
                "statusCode": int(rule.get("statusCode", 400)),
                "errorCode": rule.get("errorCode", "errors.com.vaverazid.lobbies.bad_request"),
                "errorMessage": rule.get("errorMessage", "refused")}}
        elif "name" in rule or "payload" in rule:
            reply = {"name": rule.get("name", "success"), "requestId": request_id}
            if "payload" in rule:
                reply["payload"] = rule["payload"]
        elif name in INFO_KINDS:
            reply = document(name, request_id, payload, socket["deployment"])
        else:
            reply = {"name": "success", "requestId": request_id}
        text = json.dumps(reply)
        await send(socket, text)
        if action == "duplicate":
            await send(socket, text)

    async def serve(request):
        lobby["upgrades"].append({"deployment": request.match_info["deployment"],
                                  "headers": dict(request.headers)})
        if lobby["refuse"]:
            return web.Response(status=int(lobby["refuse"].pop(0)), text="refused")
        record = store.bearer(request)
        owner = record.get("product_user_id") if record and record.get("kind") == "tav_access" else None
        if not owner or not record.get("active"):
            return web.Response(status=401, text="bad token")
        ws = web.WebSocketResponse(protocols=("wss",), heartbeat=None)
        await ws.prepare(request)
        socket = {"ws": ws, "puid": owner, "deployment": request.match_info["deployment"]}
        lobby["sockets"].append(socket)
        try:
            for text in list(lobby["greet"]):
                await send(socket, text)
            async for message in ws:
                if message.type != WSMsgType.TEXT:
                    break
                lobby["frames"].append({"dir": "in", "puid": owner, "text": message.data})
                try:
                    parsed = json.loads(message.data)
                except ValueError:
                    continue
                asyncio.ensure_future(answer(socket, parsed))
        finally:
            lobby["sockets"].remove(socket)
        return ws

    async def token(request):
        given = await request.json()
        text = store.issue("tav_access", 3600, product_user_id=given["puid"], login=None)
        return web.json_response({"token": text})

    async def script(request):
        given = await request.json()
        given["count"] = int(given.get("count", 1))
        given.setdefault("match", "*")
        lobby["script"].append(given)
        return web.json_response({})

    async def push(request):
        given = await request.json()
        text = given["text"] if "text" in given else json.dumps(given["message"])
        for socket in list(lobby["sockets"]):
            await send(socket, text)
        return web.json_response({"sent": len(lobby["sockets"])})

    async def close(request):
        given = await request.json()
        for socket in list(lobby["sockets"]):
            if given.get("abort"):
                socket["ws"]._req.transport.abort()
            else:
                await socket["ws"].close(code=int(given.get("code", 1000)))
        return web.json_response({})

    async def refuse(request):
        lobby["refuse"].extend((await request.json()).get("statuses", []))
        return web.json_response({})

    async def greet(request):
        lobby["greet"].append((await request.json())["text"])
        return web.json_response({})

    async def frames(request):
        return web.json_response({"upgrades": lobby["upgrades"], "frames": lobby["frames"],
                                  "open": len(lobby["sockets"])})

    app.router.add_get("/lobby/ws/{deployment}", serve, name="lobby-socket")
    app.router.add_post("/control/lobby-socket/token", token, name="control-lobby-socket-token")
    app.router.add_post("/control/lobby-socket/script", script, name="control-lobby-socket-script")
    app.router.add_post("/control/lobby-socket/push", push, name="control-lobby-socket-push")
    app.router.add_post("/control/lobby-socket/close", close, name="control-lobby-socket-close")
    app.router.add_post("/control/lobby-socket/refuse", refuse, name="control-lobby-socket-refuse")
    app.router.add_post("/control/lobby-socket/greet", greet, name="control-lobby-socket-greet")
    app.router.add_get("/control/lobby-socket/frames", frames, name="control-lobby-socket-frames")
    # The socket URL the SDK configuration hands out, with the deployment placeholder the client fills in.
    state.client_sections.append(lambda: {"LobbyClient": {
        "LobbySocketURL": state.base_url.replace("https://", "wss://") + "/lobby/ws/`deploymentId"}})
    return []
