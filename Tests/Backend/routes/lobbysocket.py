"""The lobby service's per-user WebSocket: GET /lobby/ws/{deployment} (wss on the backend's port, sub-protocol
"wss", a product-user bearer token issued by the backend). Requests {"name", "requestId", "payload"} are answered
by a lobby service that keeps its lobbies in state.lobbies with the lobby REST routes: "create" (the requested id or
a fresh one; the owner gets a lock), "join", "leave", "delete" and "read" answer with the lobby document ("lobbyinfo")
or "success", tell the other members "memberjoined" and "memberleft"; "lobbydata", "settings" (the owner's, with
the lock) and "memberdata" change the lobby and tell every member; "promotetoowner", "kick", "modifymember" (the owner's, with the
lock) and "acceptownership" (with the proposed lock) hand over or remove; and answer a request id seen before with the
same reply. "recover" and the other kinds answer "success" or a small document. A test scripts otherwise through
/control/lobby-socket/script. Every frame in either direction and every upgrade is recorded.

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
import uuid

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
        for key in held_lobbies:
            lobbies().pop(key, None)
        held_lobbies.clear()
        replies.clear()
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

    # ---- The lobby service: lobbies held by (deployment, id), shared with the REST routes ----
    held_lobbies = {}  # (deployment, id) -> {"public", "lock", "members": {puid: {"data", "platformId"}}}
    replies = {}  # (puid, requestId) -> reply text

    def lobbies():
        if not hasattr(state, "lobbies"):
            state.lobbies = {}
        return state.lobbies

    def publish(deployment, lobby_id, kept):
        members = kept["members"]
        public = kept["public"]
        public["publicPlayers"] = list(members)
        public["totalPlayers"] = len(members)
        public["openPublicPlayers"] = max(0, public["settings"]["maxPublicPlayers"] - len(members))
        lobbies()[(deployment, lobby_id)] = {"publicData": public}

    def lobby_document(request_id, deployment, kept, puid):
        payload = {"publicData": kept["public"],
                   "memberData": {"memberData": {member: dict(entry) for member, entry in kept["members"].items()}},
                   "name": "lobbyinfo"}
        if puid == kept["public"]["owner"]:
            payload["privateData"] = {"index": 0, "lock": kept["lock"], "invites": [], "historicalPlayers": []}
        return {"name": "lobbyinfo", "requestId": request_id, "payload": payload}

    def service_error(request_id, status, code):
        return {"name": "error", "requestId": request_id,
                "payload": {"statusCode": status, "errorCode": "errors.com.vaverazid.lobbies." + code,
                            "errorMessage": code}}

    def notify(deployment, lobby_id, members, name, body, skip):
        message = json.dumps({"name": name, "payload": dict(body, lobbyId=lobby_id)})
        return [(socket, message) for socket in lobby["sockets"]
                if socket["deployment"] == deployment and socket["puid"] in members and socket["puid"] != skip]

    def update(deployment, puid, name, request_id, payload, key):
        """"lobbydata" and "settings" are the owner's, with the lock; "memberdata" any member's own. Every member,
        the sender too, is told of the change."""
        kept = held_lobbies.get(key)
        if kept is None:
            return service_error(request_id, 404, "session_not_found"), []
        members = kept["members"]
        if puid not in members:
            return service_error(request_id, 403, "not_a_member"), []
        lobby_id = key[1]
        if name != "memberdata" and (puid != kept["public"]["owner"] or payload.get("lock") != kept["lock"]):
            return service_error(request_id, 403, "invalid_lock"), []
        sends = []
        if name == "lobbydata":
            kept["public"]["attributes"] = dict(payload.get("lobbyData") or {})
            sends += notify(deployment, lobby_id, members, "lobbydatachange",
                            {"attributes": kept["public"]["attributes"]}, None)
            data = payload.get("memberData")
        elif name == "memberdata":
            data = payload.get("data")
        else:
            options = payload.get("options") or {}
            settings = kept["public"]["settings"]
            settings.update({"maxPublicPlayers": int(options.get("maxPlayers", settings["maxPublicPlayers"])),
                             "allowInvites": bool(options.get("allowInvites", False)),
                             "shouldAdvertise": bool(options.get("shouldAdvertise", False)),
                             "allowReadById": bool(options.get("allowReadById", False)),
                             "allowJoinViaPresence": bool(options.get("allowJoinViaPresence", False)),
                             "rejoinAfterKick": options.get("rejoinAfterKick", "open")})
            kept["public"]["bucket"] = options.get("bucket", kept["public"].get("bucket", ""))
            publish(deployment, lobby_id, kept)
            sends += notify(deployment, lobby_id, members, "lobbysettingschange", {"settings": {
                "maxPlayers": settings["maxPublicPlayers"], "shouldAdvertise": settings["shouldAdvertise"],
                "allowJoinViaPresence": settings["allowJoinViaPresence"],
                "allowReadById": settings["allowReadById"], "allowInvites": settings["allowInvites"]}}, None)
            data = None
        if data is not None:
            members[puid]["data"] = dict(data)
            sends += notify(deployment, lobby_id, members, "memberdatachange",
                            {"puid": puid, "memberData": {"data": members[puid]["data"],
                                                          "platformId": members[puid]["platformId"]}}, None)
        return {"name": "success", "requestId": request_id}, sends

    def manage(deployment, puid, name, request_id, payload, key):
        """The owner's "promotetoowner" (proposes ownership to the target with a new lock), "kick" and
        "modifymember", each with the lock; the proposed member's "acceptownership" with the proposed lock."""
        kept = held_lobbies.get(key)
        if kept is None:
            return service_error(request_id, 404, "session_not_found"), []
        members = kept["members"]
        lobby_id = key[1]
        if name == "acceptownership":
            if puid not in members or kept.get("proposed", {}).get(puid) != payload.get("lock"):
                return service_error(request_id, 403, "invalid_lock"), []
            kept["public"]["owner"] = puid
            kept["lock"] = kept.pop("proposed")[puid]
            publish(deployment, lobby_id, kept)
            return ({"name": "success", "requestId": request_id},
                    notify(deployment, lobby_id, members, "ownershipchange", {"owner": puid}, None))
        if puid != kept["public"]["owner"] or payload.get("lock") != kept["lock"]:
            return service_error(request_id, 403, "invalid_lock"), []
        target = payload.get("puid")
        if target not in members:
            return service_error(request_id, 404, "member_not_found"), []
        sends = []
        if name == "promotetoowner":
            new_lock = "lock-" + uuid.uuid4().hex
            kept["proposed"] = {target: new_lock}
            sends = notify(deployment, lobby_id, {target}, "proposeownership", {"newLock": new_lock}, None)
        elif name == "kick":
            sends = notify(deployment, lobby_id, members, "memberleft", {"puid": target, "reason": "kicked"}, None)
            members.pop(target, None)
            publish(deployment, lobby_id, kept)
        else:
            members[target]["muted"] = bool(payload.get("muted"))
        return {"name": "success", "requestId": request_id}, sends

    def serve_request(socket, name, request_id, payload):
        """The service's reply and the notifications it sends; None for a kind it does not keep."""
        deployment, puid = socket["deployment"], socket["puid"]
        lobby_id = payload.get("lobbyId") or ""
        key = (deployment, lobby_id)
        if name == "create":
            options = payload.get("options") or {}
            lobby_id = lobby_id or "lobby-" + uuid.uuid4().hex[:12]
            key = (deployment, lobby_id)
            if key in held_lobbies:
                return service_error(request_id, 409, "session_exists"), []
            public = {"deployment": deployment, "id": lobby_id, "bucket": options.get("bucket", ""),
                      "settings": {"maxPublicPlayers": int(options.get("maxPlayers", 0)),
                                   "allowInvites": bool(options.get("allowInvites", False)),
                                   "shouldAdvertise": bool(options.get("shouldAdvertise", False)),
                                   "allowReadById": bool(options.get("allowReadById", False)),
                                   "allowJoinViaPresence": bool(options.get("allowJoinViaPresence", False)),
                                   "allowJoinInProgress": False,
                                   "allowConferenceRoom": bool(options.get("allowConferenceRoom", False)),
                                   "allowMigration": bool(options.get("allowMigration", False)),
                                   "rejoinAfterKick": options.get("rejoinAfterKick", "open")},
                      "totalPlayers": 0, "openPublicPlayers": 0, "publicPlayers": [], "started": False,
                      "attributes": {}, "owner": puid, "ownerPlatformId": 0}
            kept = {"public": public, "lock": "lock-" + uuid.uuid4().hex,
                    "members": {puid: {"data": {}, "platformId": 0}}}
            held_lobbies[key] = kept
            publish(deployment, lobby_id, kept)
            return lobby_document(request_id, deployment, kept, puid), []
        if name in ("lobbydata", "settings", "memberdata"):
            return update(deployment, puid, name, request_id, payload, key)
        if name in ("promotetoowner", "kick", "acceptownership", "modifymember"):
            return manage(deployment, puid, name, request_id, payload, key)
        if name not in ("join", "leave", "delete", "read"):
            return None
        kept = held_lobbies.get(key)
        if kept is None:
            # Leaving a lobby that is gone is no error.
            if name == "leave":
                return {"name": "success", "requestId": request_id}, []
            return service_error(request_id, 404, "session_not_found"), []
        members = kept["members"]
        if name == "read":
            return lobby_document(request_id, deployment, kept, puid), []
        if name == "join":
            if puid not in members:
                if len(members) >= kept["public"]["settings"]["maxPublicPlayers"]:
                    return service_error(request_id, 409, "too_many_players"), []
                members[puid] = {"data": {}, "platformId": 0}
                publish(deployment, lobby_id, kept)
            sends = notify(deployment, lobby_id, members, "memberjoined",
                           {"puid": puid, "platformId": 0, "allowCrossplay": bool(payload.get("allowCrossplay"))},
                           puid)
            return lobby_document(request_id, deployment, kept, puid), sends
        if name == "leave":
            sends = notify(deployment, lobby_id, members, "memberleft", {"puid": puid, "reason": "left"}, puid)
            members.pop(puid, None)
            if members:
                publish(deployment, lobby_id, kept)
            else:
                held_lobbies.pop(key, None)
                lobbies().pop(key, None)
            return {"name": "success", "requestId": request_id}, sends
        # delete: the owner's, with the lock.
        if puid != kept["public"]["owner"] or payload.get("lock") != kept["lock"]:
            return service_error(request_id, 403, "invalid_lock"), []
        sends = []
        for member in list(members):
            if member != puid:
                sends += notify(deployment, lobby_id, {member}, "memberleft",
                                {"puid": member, "reason": "lobbyshutdown"}, None)
        held_lobbies.pop(key, None)
        lobbies().pop(key, None)
        return {"name": "success", "requestId": request_id}, sends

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
        else:
            seen = replies.get((socket["puid"], request_id)) if request_id else None
            if seen is not None:
                await send(socket, seen)
                return
            served = serve_request(socket, name, request_id, payload)
            if served is not None:
                reply, sends = served
                text = json.dumps(reply)
                if request_id:
                    replies[(socket["puid"], request_id)] = text
                await send(socket, text)
                for other, message in sends:
                    await send(other, message)
                if action == "duplicate":
                    await send(socket, text)
                return
            if name in INFO_KINDS:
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
