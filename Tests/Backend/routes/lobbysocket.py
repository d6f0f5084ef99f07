"""The lobby service's per-user WebSocket: GET /lobby/ws/{deployment} (wss on the backend's port, sub-protocol
"wss", a product-user bearer token issued by the backend). Requests {"name", "requestId", "payload"} are answered
by a lobby service that keeps its lobbies in state.lobbies with the lobby REST routes: "create" (the requested id or
a fresh one; the owner gets a lock), "join", "leave", "delete" and "read" answer with the lobby document ("lobbyinfo")
or "success", tell the other members "memberjoined" and "memberleft"; "lobbydata", "settings" (the owner's, with
the lock) and "memberdata" change the lobby and tell every member; "promotetoowner", "kick", "modifymember" (the owner's, with the
lock) and "acceptownership" (with the proposed lock) hand over or remove; and answer a request id seen before with the
same reply. "createinvite" (a member's, where the lobby allows invites) stores an invite for the lobby invite
routes and pushes "lobbyinvite" to the target's messaging channel; "deleteinvite" (the invited user's) and a join
drop the user's invites to the lobby. "recover" and the other kinds answer "success" or a small document. A test scripts otherwise through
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

Restore and recovery: "heartbeat" answers "success" for a held lobby's member and "lobbies.session_not_found" for a
lobby the service lost (forgotten; any other lobby it never held gets "success"); "recover" recreates a lobby from the owner's payload (the owner's lock kept) or
answers "lobbies.session_exists". A lobby with a voice room sends "room" in its documents, each member's participant
token in the backend's one room-token form (routes/rtc.py), so the media server accepts it: issued now for an hour
unless the control route names "iat" and "exp".
  POST /control/lobby-socket/drop    {"puid"}: that user's sockets end without a close frame
  POST /control/lobby-socket/forget  {"lobbyId"}: the service loses the lobby
  POST /control/lobby-socket/room    {"lobbyId", "roomId", "clientBaseUrl", "iat", "exp"}: the lobby's voice room;
        "clientBaseUrl" defaults to the media server's wss URL of the lobby's deployment; "lobbyId" "*" gives every
        lobby created with a voice room (allowConferenceRoom) a room "room-<lobby id>"
  GET  /control/lobby-socket/lobby?lobbyId= -> the held lobby {"public", "lock", "members"} or 404
"""
import asyncio
import json
import uuid

from aiohttp import WSMsgType, web

from routes import accounts as shared
from routes.kept import replace as replace_rows, rows
from routes.push import push_to_channels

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
        lobbies()[(deployment, lobby_id)] = {"publicData": public, "name": "lobbyinfo"}

    def public_record(deployment, lobby_id, options, owner, attributes):
        """The public half of a lobby made by "create" or rebuilt by the owner's "recover"."""
        return {"deployment": deployment, "id": lobby_id, "bucket": options.get("bucket", ""),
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
                "attributes": attributes, "owner": owner, "ownerPlatformId": 0}

    def lobby_document(request_id, deployment, kept, puid):
        payload = {"publicData": kept["public"],
                   "memberData": {"memberData": {member: dict(entry) for member, entry in kept["members"].items()}},
                   "name": "lobbyinfo"}
        if puid == kept["public"]["owner"]:
            payload["privateData"] = {"index": 0, "lock": kept["lock"], "invites": [], "historicalPlayers": []}
        for hook in document_hooks:
            hook(kept, payload)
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

    # ---- Restore and recovery: heartbeats, the owner's recover, lost lobbies and voice rooms ----
    document_hooks = []
    # lost: keys forgotten; rooms: lobby id -> room. No lobby expires without heartbeats.
    recovery = {"lost": set(), "rooms": {}}

    def add_room(kept, payload):
        room = recovery["rooms"].get(kept["public"]["id"])
        if room is None and "*" in recovery["rooms"] and kept["public"]["settings"]["allowConferenceRoom"]:
            # "*": every lobby made with a voice room gets one of its own.
            room = dict(recovery["rooms"]["*"], roomId="room-" + kept["public"]["id"])
        if room is None:
            return
        deployment = kept["public"]["deployment"]
        issued = room["iat"]
        lifetime = room["exp"] - issued if issued is not None and room["exp"] is not None else 3600
        tokens = [{"puid": member, "hardMuted": bool(entry.get("muted")),
                   "token": state.mint_room_token(member, room["roomId"], issued, lifetime, deployment)}
                  for member, entry in kept["members"].items()]
        base = room["clientBaseUrl"]
        if base is None:
            base = state.base_url.replace("https://", "wss://") + "/rtc/" + deployment + "/media/a"
        payload["room"] = {"roomId": room["roomId"], "clientBaseUrl": base, "participants": tokens}
    document_hooks.append(add_room)

    def forget(key):
        recovery["lost"].add(key)
        held_lobbies.pop(key, None)
        lobbies().pop(key, None)

    def serve_recovery(deployment, puid, name, request_id, payload, key):
        kept = held_lobbies.get(key)
        if name == "heartbeat":
            if kept is None:
                if key not in recovery["lost"]:
                    return {"name": "success", "requestId": request_id}, []
                return service_error(request_id, 404, "session_not_found"), []
            if puid not in kept["members"]:
                return service_error(request_id, 403, "not_a_member"), []
            return {"name": "success", "requestId": request_id}, []
        # recover: the owner's record becomes the lobby again.
        if kept is not None:
            return service_error(request_id, 409, "session_exists"), []
        public = public_record(deployment, key[1], payload.get("options") or {}, puid,
                               dict(payload.get("lobbyData") or {}))
        members = {}
        for member, entry in (payload.get("memberData") or {}).items():
            members[member] = {"data": dict((entry or {}).get("data") or {}), "platformId": 0}
        members.setdefault(puid, {"data": {}, "platformId": 0})
        kept = {"public": public, "lock": payload.get("lock") or "lock-" + uuid.uuid4().hex, "members": members}
        held_lobbies[key] = kept
        recovery["lost"].discard(key)
        publish(deployment, key[1], kept)
        return lobby_document(request_id, deployment, kept, puid), []

    async def drop(request):
        given = await request.json()
        dropped = 0
        for socket in list(lobby["sockets"]):
            if socket["puid"] == given.get("puid"):
                socket["ws"]._req.transport.abort()
                dropped += 1
        return web.json_response({"dropped": dropped})

    async def forget_route(request):
        given = await request.json()
        keys = [key for key in held_lobbies if key[1] == given.get("lobbyId")]
        for key in keys:
            forget(key)
        return web.json_response({"forgotten": len(keys)})

    async def room(request):
        given = await request.json()
        issued = given.get("iat")
        expires = given.get("exp")
        if issued is None and expires is not None:
            issued = int(expires) - 3600
        recovery["rooms"][given["lobbyId"]] = {"roomId": given.get("roomId", "room-" + given["lobbyId"]),
                                               "clientBaseUrl": given.get("clientBaseUrl"),
                                               "iat": issued, "exp": expires}
        return web.json_response({})

    async def held(request):
        lobby_id = request.query.get("lobbyId", "")
        for key, kept in held_lobbies.items():
            if key[1] == lobby_id:
                return web.json_response({"public": kept["public"], "lock": kept["lock"], "members": kept["members"]})
        return web.json_response({}, status=404)

    def clear_recovery():
        recovery.update({"lost": set(), "rooms": {}})
    state.clear_hooks.append(clear_recovery)

    # A restart keeps the lobbies as the service holds them (members, data, locks), the lobbies it lost and the
    # invites; the players' sockets end with it, and each player's connection restores its lobbies when it is back.
    def load(given):
        replace_rows(held_lobbies, given["lobbies"])
        lobbies().clear()
        for (deployment, lobby_id), held_lobby in held_lobbies.items():
            publish(deployment, lobby_id, held_lobby)
        recovery["lost"] = {tuple(key) for key in given["lost"]}
        invites()[:] = given["invites"]
        invite_count["next"] = given["nextInvite"]
    state.keep("lobbies", lambda: {"lobbies": rows(held_lobbies), "lost": [list(key) for key in recovery["lost"]],
                                   "invites": invites(), "nextInvite": invite_count["next"]}, load)
    app.router.add_post("/control/lobby-socket/drop", drop, name="control-lobby-socket-drop")
    app.router.add_post("/control/lobby-socket/forget", forget_route, name="control-lobby-socket-forget")
    app.router.add_post("/control/lobby-socket/room", room, name="control-lobby-socket-room")
    app.router.add_get("/control/lobby-socket/lobby", held, name="control-lobby-socket-lobby")

    # ---- Lobby invites: "createinvite" stores one in state.lobby_invites (read by the invite REST routes) and
    # tells the target on its messaging channel; "deleteinvite" drops the invited user's invites to the lobby ----
    invite_count = {"next": 1}

    def invite_number():
        invite_count["next"] += 1
        return invite_count["next"] - 1

    def invites():
        if not hasattr(state, "lobby_invites"):
            state.lobby_invites = []
        return state.lobby_invites

    state.clear_hooks.append(lambda: invites().clear())

    def drop_invites(deployment, puid, lobby_id):
        """A member, or one who declined, is no longer invited to the lobby."""
        invites()[:] = [entry for entry in invites()
                        if not (entry["toAccountId"] == puid and entry["sessionId"] == lobby_id
                                and entry["partition"] == deployment)]

    def invite_request(deployment, puid, name, request_id, payload, key):
        """The reply, the lobby notifications and the pushes {"to", "body"} of an invite request."""
        kept = held_lobbies.get(key)
        if kept is None:
            return service_error(request_id, 404, "session_not_found"), [], []
        target = payload.get("puid") or ""
        lobby_id = key[1]
        if name == "deleteinvite":
            if target != puid:
                return service_error(request_id, 403, "not_invited"), [], []
            drop_invites(deployment, puid, lobby_id)
            return {"name": "success", "requestId": request_id}, [], []
        if puid not in kept["members"]:
            return service_error(request_id, 403, "not_a_member"), [], []
        if not kept["public"]["settings"].get("allowInvites"):
            return service_error(request_id, 403, "invites_not_allowed"), [], []
        if not target or target in kept["members"]:
            return service_error(request_id, 400, "bad_request"), [], []
        entry = {"sessionId": lobby_id, "fromAccountId": puid, "toAccountId": target,
                 "inviteId": "lobby-invite-%d" % invite_number(), "partition": deployment}
        invites().append(entry)
        push = {"to": target, "body": {"from": puid, "to": target, "type": "lobbyinvite",
                                       "payload": {"inviteId": entry["inviteId"],
                                                   "fromDisplayName": store.display_name_of(puid)}}}
        return {"name": "success", "requestId": request_id}, [], [push]

    def serve_request(socket, name, request_id, payload):
        """The service's reply and the notifications it sends; None for a kind it does not keep."""
        deployment, puid = socket["deployment"], socket["puid"]
        lobby_id = payload.get("lobbyId") or ""
        key = (deployment, lobby_id)
        if name in ("heartbeat", "recover"):
            return serve_recovery(deployment, puid, name, request_id, payload, key)
        if name == "create":
            lobby_id = lobby_id or "lobby-" + uuid.uuid4().hex[:12]
            key = (deployment, lobby_id)
            if key in held_lobbies:
                return service_error(request_id, 409, "session_exists"), []
            public = public_record(deployment, lobby_id, payload.get("options") or {}, puid, {})
            kept = {"public": public, "lock": "lock-" + uuid.uuid4().hex,
                    "members": {puid: {"data": {}, "platformId": 0}}}
            held_lobbies[key] = kept
            publish(deployment, lobby_id, kept)
            return lobby_document(request_id, deployment, kept, puid), []
        if name in ("lobbydata", "settings", "memberdata"):
            return update(deployment, puid, name, request_id, payload, key)
        if name in ("promotetoowner", "kick", "acceptownership", "modifymember"):
            return manage(deployment, puid, name, request_id, payload, key)
        if name in ("createinvite", "deleteinvite"):
            reply, sends, pushes = invite_request(deployment, puid, name, request_id, payload, key)
            for push in pushes:
                asyncio.ensure_future(push_to_channels(state, push["to"], push["body"]))
            return reply, sends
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
            drop_invites(deployment, puid, lobby_id)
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
