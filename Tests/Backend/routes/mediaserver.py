"""The conference media server's control channel: GET /rtc/{deploymentId}/media/{server} (servers "a" and "b"; wss on
the backend's port, sub-protocol "wss" only). The first message is "join": its "ticket" must be a room token that
routes/rtc.py minted (HS256 under the run's RTC secret), not expired, naming a room, whose "sub" is the "user_token"
and that its room's removal of that user has not revoked; anything else is answered with "join_res" status 3. An
accepted join is answered with "join_res" (the functionalities asked for in "options"; with "reserved_audio_streams"
its pool of reserved audio SSRCs, on which it hears the others, told by "audio_streams_mapping"; ICE ufrag and pwd of the participant's own, the server's DTLS fingerprint,
"ipv4" the media address (127.0.0.1 unless the backend's --media-address) with the server's UDP port, the SSRCs
assigned and the users already there); the others get "user_joined", and "user_left" when the socket ends. "mute_audio" and "audio_only" change the participant's state and
go to the others; a participant's metadata is what was scripted for it, else {"online_platform_type"} from its
join's "device"; "join_update" gives the fingerprint the client's DTLS certificate must have. A text of at most one
character is a ping, answered with " ". The media (ICE lite, DTLS, audio and data forwarding) is mediaserver/'s.
The room routes' kick ends the user's place in the room (its sockets there get "kick_user" and it leaves); their
hard mute sends "remote_mute_audio" and stops the forwarding of the user's audio, also for a join after the mute.

Control routes:
  GET  /control/media/rooms   -> {"rooms": {roomId: {puid: participant}}, "sockets": [{"puid", "room", "server",
        "open", "frames": [{"dir", "text"}]}], "udp_ports": {server: its UDP port}}, ended sockets first; a
        participant's "media" is null until its media starts, then {"packets", "ssrcs", "payload_types", "extensions"
        (RTP header-extension ids), "hz" (strongest frequency of its audio over the last second), "data_received"
        (data messages from it), "data_sent" (to it),
        "data_relayed" (its messages delivered to others, one per receiver), "forwarded" (its 20 ms frames sent on
        to the others, none while it is hard-muted)} and for a client also "ice", "checks", "dtls", "times"
        (seconds from the join to nomination and DTLS states), "sending" (whose audio)
  POST /control/media/script  one action or a list of them:
        {"action": "rule", "match": type | "ping" | "*", "count": n, "do": "drop" | "delay" | "close" | "cut",
         "delay": s, "code": n, "reason": text}: the next n matching client messages get this treatment;
        {"action": "close", "puid", "code", "reason"} / {"action": "cut", "puid"}: ends that user's sockets;
        {"action": "send", "puid", "message" | "text" (with "{pad}" replaced by "pad" x's) | "binary" (hex) |
         "fragments" [texts]}: raw frames;
        {"action": "kick_user", "puid", "reason"}; {"action": "join_status", "puid", "status"} for the next "join";
        {"action": "metadata", "puid", "metadata"}; {"action": "hard_mute", "puid", "muted"};
        {"action": "control_secondary", "puid", "enabled", "audio_sending_enabled"};
        {"action": "transfer", "puid", "url", "ticket"} or {"action": "transfer", "room", "url"} (every user of the
         room, each with a fresh room token); {"action": "speaking", "puid", "is_speaking"} (to that user and the
         others of its room); {"action": "speaking_detection", "enabled"}: whether each user of a room is told when
         a participant's audio starts or stops carrying speech (the audio level its packets carry, -40 dBov or
         louder; 0.4 s of quiet or no packets ends it), and a user who joins who is speaking then; on until a test
         turns it off (a scripted status is otherwise overtaken by the next change the audio makes), again after
         /control/media/clear;
        {"action": "tone", "room", "puid", "hz", "echo" (default true), "server"}: a synthetic participant joins the
         room (the others get "user_joined") and sends that tone; with echo, data it is sent goes back to its sender;
        {"action": "tone_leave", "room", "puid"}: it leaves again;
        {"action": "data", "room", "puid", "hex"}: a data message of those bytes (at most 65,535) in puid's name goes
         to the room's other clients, as a forwarded one would; the answer's "sent" is how many it went to
  POST /control/media/clear   forgets rules, scripted statuses and recorded frames
"""
import asyncio
import json
import secrets
import struct

import jwt

from aiohttp import WSMsgType, web

from mediaserver import MediaFront

SERVERS = ("a", "b")


def fresh():
    return {"rules": [], "join_status": {}, "metadata": {}, "ended": [], "speaking_detection": True}


def setup(app, state):
    media = fresh()
    media["sockets"] = []
    state.media = media
    rooms = state.media_rooms = {}  # roomId -> {puid: participant}
    ssrcs = iter(range(1000, 1 << 31, 10))
    # One UDP port and one DTLS certificate per server, made at its first join; the media behind them starts then.
    front = state.media_front = MediaFront(state.args.media_address)

    speaking_now = {}  # (room, puid) -> bool, as last heard

    def tell_speaking(room, puid, speaking):
        # Each user of the room is told, the talker too: its client raises its own speaking state from it.
        for socket in list(media["sockets"]):
            if socket["room"] == room:
                asyncio.ensure_future(send(socket, {"type": "speaking", "user_token": puid,
                                                    "is_speaking": int(speaking)}))

    def speaking_heard(room, puid, speaking):
        speaking_now[(room, puid)] = speaking
        if media["speaking_detection"]:
            tell_speaking(room, puid, speaking)
    front.on_speaking = speaking_heard

    def tell_mapping(room, puid, mapping):
        # The listener's reserved audio streams and whose audio each now carries.
        for socket in list(media["sockets"]):
            if socket["room"] == room and socket["puid"] == puid:
                asyncio.ensure_future(send(socket, {"type": "audio_streams_mapping",
                                                    "mapping": {str(ssrc): source for ssrc, source in mapping.items()}}))
    front.on_mapping = tell_mapping

    def clear():
        kept = media["sockets"]
        media.clear()
        media.update(fresh())
        media["sockets"] = kept
        for socket in kept:
            socket["frames"].clear()
    state.clear_hooks.append(clear)

    def take_rule(kind):
        for rule in media["rules"]:
            if rule["match"] in (kind, "*") or (rule["match"] == "ping" and kind is None):
                rule["count"] -= 1
                if rule["count"] <= 0:
                    media["rules"].remove(rule)
                return rule
        return None

    async def send(socket, message):
        text = message if isinstance(message, str) else json.dumps(message)
        socket["frames"].append({"dir": "out", "text": text})
        if not socket["ws"].closed:
            try:
                await socket["ws"].send_str(text)
            except (ConnectionResetError, RuntimeError):
                # A socket that is going away misses the message, as a real one would.
                pass

    def raw_frame(fin, opcode, payload):
        head = bytes([(0x80 if fin else 0) | opcode])
        if len(payload) < 126:
            head += bytes([len(payload)])
        elif len(payload) < 65536:
            head += bytes([126]) + struct.pack("!H", len(payload))
        else:
            head += bytes([127]) + struct.pack("!Q", len(payload))
        return head + payload

    async def close(socket, code, reason):
        # The close frame goes out here: closing the response from another task would let the handler's own close
        # (with 1000) overtake it.
        socket["frames"].append({"dir": "out", "text": "", "close": code})
        if not socket["ws"].closed:
            try:
                await socket["ws"]._writer.close(code, reason.encode())
            except (ConnectionResetError, RuntimeError):
                pass

    def sockets_of(puid):
        return [socket for socket in media["sockets"] if puid in (None, "*", socket["puid"])]

    def others(socket):
        return [other for other in media["sockets"]
                if other is not socket and other["room"] is not None and other["room"] == socket["room"]]

    def record(participant):
        return {"ssrc": participant["ssrc"], "status": participant["status"],
                "metadata": participant["metadata"], "user_token": participant["puid"]}

    async def refuse(socket, status):
        await send(socket, {"type": "join_res", "user_token": socket["puid"] or "", "status": status,
                            "ssrc": {"video": 0, "audio": 0, "video_rtx": 0, "video_sim": [], "video_sim_rtx": []},
                            "udp_port": 0, "ssltcp_port": 0, "tcp_port": 0, "maxaveragebitrate": 0, "ptime": 20,
                            "video_max_bitrate_p2p": 800000,
                            "options": [], "ice": {"servers": [], "ufrag": "", "pwd": ""},
                            "fingerprint": {"fingerprint": ""}, "users": [], "ipv4": "", "ipv6": "",
                            "abort_on_inactivity": False})

    def verify(message):
        """The room of an acceptable join, or None."""
        try:
            claims = jwt.decode(str(message.get("ticket", "")), state.rtc_secret, algorithms=["HS256"],
                                options={"require": ["exp", "iat", "sub"]})
        except jwt.PyJWTError:
            return None
        room, puid = claims.get("roomId"), claims.get("sub")
        if not isinstance(room, str) or not room or not isinstance(puid, str) or puid != message.get("user_token"):
            return None
        if claims.get("jti") in state.rtc_revoked:
            return None
        return room

    async def join(socket, message):
        puid = message.get("user_token") if isinstance(message.get("user_token"), str) else None
        socket["puid"] = puid
        room = verify(message)
        if room is None:
            await refuse(socket, 3)
            return
        scripted = media["join_status"].pop(puid, None)
        if scripted is not None and scripted != 0:
            await refuse(socket, scripted)
            return
        # A second socket of the same user on the same server takes the place of the first; one on the other
        # server is a transfer in progress and keeps the first until it leaves.
        for old in sockets_of(puid):
            if old is not socket and old["room"] == room and old["server"] == socket["server"]:
                old["room"] = None
                await close(old, 1000, "replaced")
        status = message.get("status") if isinstance(message.get("status"), dict) else {}
        # Without scripted metadata a participant's metadata names the platform type its join's device gave, as the
        # others' block checks read it.
        device = message.get("device") if isinstance(message.get("device"), dict) else {}
        metadata = media["metadata"].get(puid)
        if metadata is None:
            platform = device.get("online_platform_type")
            metadata = {"online_platform_type": platform} if isinstance(platform, str) and platform else {}
        participant = {"puid": puid, "ssrc": {"audio": next(ssrcs), "video": next(ssrcs), "rtx": next(ssrcs)},
                       "status": {"is_muted": int(status.get("is_muted", 1)),
                                  "is_audio_only": int(status.get("is_audio_only", 1)),
                                  "is_screencast": int(status.get("is_screencast", 0))},
                       "metadata": metadata, "server": socket["server"],
                       "hardMuted": state.rtc_hard_muted(socket["deployment"], room, puid)}
        # The ICE credentials are the participant's own: they tell its checks apart on the server's one port.
        participant["ice"] = {"ufrag": secrets.token_hex(4), "pwd": secrets.token_hex(12)}
        participant["fingerprint"] = None
        members = rooms.setdefault(room, {})
        users = [json.dumps(record(other)) for other in members.values() if other["puid"] != puid]
        members[puid] = participant
        socket["room"] = room
        udp_port = front.udp_port(socket["server"])
        fingerprint = front.fingerprint(socket["server"])
        front.joined(room, participant)
        # The functionalities asked for. With reserved audio streams the participant hears the others on a pool of
        # SSRCs of its own, announced here (the size it asked for, else 3); "audio_streams_mapping" tells it whose
        # audio each carries.
        options = [name for name in message.get("options", []) if isinstance(name, str)]
        reserved = []
        if "reserved_audio_streams" in options:
            size = message.get("reserved_audio_streams_max_pool_size")
            size = size if isinstance(size, int) and 0 < size <= 16 else 3
            reserved = [next(ssrcs) for _ in range(size)]
        participant["reserved"] = reserved
        await send(socket, {"type": "join_res", "user_token": puid, "status": 0,
                            "ssrc": {"video": participant["ssrc"]["video"], "audio": participant["ssrc"]["audio"],
                                     "video_rtx": participant["ssrc"]["rtx"], "video_sim": [],
                                     "video_sim_rtx": []},
                            "udp_port": udp_port, "ssltcp_port": 0, "tcp_port": 0,
                            "maxaveragebitrate": 40000, "ptime": 20, "video_max_bitrate_p2p": 800000,
                            "options": options,
                            "ice": {"servers": [], "ufrag": participant["ice"]["ufrag"],
                                    "pwd": participant["ice"]["pwd"]},
                            "fingerprint": {"fingerprint": fingerprint}, "users": users,
                            "ipv4": front.address, "ipv6": "", "abort_on_inactivity": False,
                            **({"reserved_audio_streams": [{"ssrc": ssrc} for ssrc in reserved]} if reserved else {})})
        if participant["hardMuted"]:
            await send(socket, {"type": "remote_mute_audio", "is_muted": 1})
        for other in others(socket):
            await send(other, dict(record(participant), type="user_joined"))
        # Who speaks already: a change would be the first the newcomer hears of it.
        if media["speaking_detection"]:
            for (each_room, talker), speaking in list(speaking_now.items()):
                if speaking and each_room == room and talker != puid and talker in members:
                    await send(socket, {"type": "speaking", "user_token": talker, "is_speaking": 1})

    async def leave(socket):
        room, puid = socket["room"], socket["puid"]
        socket["room"] = None
        if room is None or rooms.get(room, {}).get(puid) is None:
            return
        if any(other["room"] == room and other["puid"] == puid for other in media["sockets"] if other is not socket):
            return
        rooms[room].pop(puid, None)
        speaking_now.pop((room, puid), None)
        front.left(room, puid)
        for other in media["sockets"]:
            if other["room"] == room:
                await send(other, {"type": "user_left", "user_token": puid})

    async def handle(socket, text):
        if len(text) <= 1:
            rule = take_rule(None)
            if rule is None:
                await send(socket, " ")
            elif rule.get("do") == "delay":
                await asyncio.sleep(float(rule.get("delay", 0)))
                await send(socket, " ")
            return
        try:
            message = json.loads(text)
        except ValueError:
            return
        if not isinstance(message, dict):
            return
        kind = message.get("type")
        rule = take_rule(kind)
        if rule is not None:
            action = rule.get("do", "drop")
            if action == "drop":
                return
            if action == "delay":
                await asyncio.sleep(float(rule.get("delay", 0)))
            elif action == "close":
                await close(socket, int(rule.get("code", 1000)), str(rule.get("reason", "")))
                return
            elif action == "cut":
                socket["transport"].abort()
                return
        if kind == "join":
            await join(socket, message)
            return
        room, puid = socket["room"], socket["puid"]
        participant = rooms.get(room, {}).get(puid) if room else None
        if participant is None:
            return
        if kind == "mute_audio":
            participant["status"]["is_muted"] = int(message.get("is_muted", 0))
        elif kind == "audio_only":
            participant["status"]["is_audio_only"] = int(message.get("is_audio_only", 0))
        elif kind == "user_left":
            await leave(socket)
            return
        elif kind == "join_update":
            given = message.get("fingerprint")
            text = given.get("fingerprint") if isinstance(given, dict) else None
            if isinstance(text, str):
                participant["fingerprint"] = text
                front.fingerprint_given(room, puid)
            return
        if kind in ("mute_audio", "audio_only"):
            forwarded = dict(message, user_token=puid)
            for other in others(socket):
                await send(other, forwarded)

    async def serve(request):
        server = request.match_info["server"]
        if server not in SERVERS:
            return web.Response(status=404, text="no such media server")
        offered = [name.strip() for name in request.headers.get("Sec-WebSocket-Protocol", "").split(",")]
        if "wss" not in offered:
            return web.Response(status=400, text="sub-protocol wss required")
        ws = web.WebSocketResponse(protocols=("wss",), heartbeat=None, max_msg_size=4 << 20)
        await ws.prepare(request)
        socket = {"ws": ws, "puid": None, "room": None, "server": server, "frames": [],
                  "deployment": request.match_info["deploymentId"], "transport": request.transport}
        media["sockets"].append(socket)
        try:
            async for message in ws:
                if message.type != WSMsgType.TEXT:
                    break
                socket["frames"].append({"dir": "in", "text": message.data})
                await handle(socket, message.data)
        finally:
            await leave(socket)
            media["sockets"].remove(socket)
            media["ended"].append(socket)
        return ws

    async def act(given):
        action = given.get("action")
        targets = sockets_of(given.get("puid"))
        if action == "rule":
            media["rules"].append({"match": given.get("match", "*"), "count": int(given.get("count", 1)),
                                   "do": given.get("do", "drop"), "delay": given.get("delay", 0),
                                   "code": given.get("code", 1000), "reason": given.get("reason", "")})
        elif action == "join_status":
            media["join_status"][given["puid"]] = int(given["status"])
        elif action == "metadata":
            media["metadata"][given["puid"]] = given.get("metadata", {})
        elif action == "close":
            for socket in targets:
                await close(socket, int(given.get("code", 1000)), str(given.get("reason", "")))
        elif action == "cut":
            for socket in targets:
                socket["transport"].abort()
        elif action == "send":
            for socket in targets:
                if "message" in given or "text" in given:
                    text = given.get("message", given.get("text"))
                    if "pad" in given:
                        text = text.replace("{pad}", "x" * int(given["pad"]))
                    await send(socket, text)
                elif "binary" in given:
                    await socket["ws"].send_bytes(bytes.fromhex(given["binary"]))
                elif "fragments" in given:
                    parts = [part.encode() for part in given["fragments"]]
                    data = b"".join(raw_frame(index == len(parts) - 1, 1 if index == 0 else 0, part)
                                    for index, part in enumerate(parts))
                    socket["transport"].write(data)
        elif action == "kick_user":
            for socket in targets:
                message = {"type": "kick_user"}
                if "reason" in given:
                    message["reason"] = given["reason"]
                await send(socket, message)
        elif action == "hard_mute":
            for socket in targets:
                await send(socket, {"type": "remote_mute_audio", "is_muted": 1 if given.get("muted", True) else 0})
                participant = rooms.get(socket["room"], {}).get(socket["puid"])
                if participant is not None:
                    participant["hardMuted"] = bool(given.get("muted", True))
        elif action == "control_secondary":
            for socket in targets:
                message = {"type": "control_secondary", "enabled": int(given.get("enabled", 1))}
                if "audio_sending_enabled" in given:
                    message["audio_sending_enabled"] = int(given["audio_sending_enabled"])
                await send(socket, message)
        elif action == "transfer":
            # To one user with the ticket given, or to every user of a room, each with a fresh room token.
            room = given.get("room")
            if room is not None:
                targets = [socket for socket in media["sockets"] if socket["room"] == room]
            for socket in targets:
                ticket = given.get("ticket", "")
                if room is not None and "ticket" not in given:
                    ticket = state.mint_room_token(socket["puid"], room)
                await send(socket, {"type": "transfer", "url": given.get("url", ""), "ticket": ticket})
        elif action == "tone":
            room, puid = given["room"], given["puid"]
            participant = {"puid": puid, "ssrc": {"audio": next(ssrcs), "video": next(ssrcs), "rtx": next(ssrcs)},
                           "status": {"is_muted": 0, "is_audio_only": 1, "is_screencast": 0},
                           "metadata": media["metadata"].get(puid, {}), "server": given.get("server", "a"),
                           "hardMuted": False, "synthetic": True}
            rooms.setdefault(room, {})[puid] = participant
            front.tone(room, participant, float(given.get("hz", 660)), bool(given.get("echo", True)))
            for socket in media["sockets"]:
                if socket["room"] == room:
                    await send(socket, dict(record(participant), type="user_joined"))
        elif action == "tone_leave":
            room, puid = given["room"], given["puid"]
            if rooms.get(room, {}).pop(puid, None) is not None:
                speaking_now.pop((room, puid), None)
                front.left(room, puid)
                for socket in media["sockets"]:
                    if socket["room"] == room:
                        await send(socket, {"type": "user_left", "user_token": puid})
        elif action == "data":
            try:
                payload = bytes.fromhex(given.get("hex", ""))
            except ValueError:
                raise web.HTTPBadRequest(text="hex is not hexadecimal")
            if len(payload) > 0xFFFF or "room" not in given or "puid" not in given:
                raise web.HTTPBadRequest(text="data needs room, puid and at most 65535 bytes")
            return {"sent": await front.send_as(given["room"], given["puid"], payload)}
        elif action == "speaking":
            for socket in targets:
                for other in [socket] + others(socket):
                    await send(other, {"type": "speaking", "user_token": socket["puid"],
                                       "is_speaking": int(given.get("is_speaking", 1))})
        elif action == "speaking_detection":
            enabled = bool(given.get("enabled", True))
            if enabled and not media["speaking_detection"]:
                for (room, puid), speaking in speaking_now.items():
                    if speaking:
                        tell_speaking(room, puid, True)
            media["speaking_detection"] = enabled
        else:
            raise web.HTTPBadRequest(text="unknown action")

    state.media_act = act

    async def script(request):
        given = await request.json()
        answer = {}
        for entry in given if isinstance(given, list) else [given]:
            answer.update(await act(entry) or {})
        return web.json_response(answer)

    def in_room(deployment, room, puid):
        return [socket for socket in media["sockets"]
                if socket["deployment"] == deployment and socket["room"] == room and socket["puid"] == puid]

    def connected(deployment, room, puid):
        """Whether puid is in the room now; for the room routes' report."""
        return bool(in_room(deployment, room, puid)) and puid in rooms.get(room, {})
    state.media_connected = connected

    async def kick(deployment, room, puid):
        """The room route's removal: the user's sockets in the room are kicked and it leaves the room."""
        for socket in in_room(deployment, room, puid):
            await send(socket, {"type": "kick_user"})
            await leave(socket)
    state.media_kick = kick

    async def hard_mute(deployment, room, puid, muted):
        """The room route's hard mute: told to the user, and its audio goes to nobody while it holds."""
        for socket in in_room(deployment, room, puid):
            await send(socket, {"type": "remote_mute_audio", "is_muted": 1 if muted else 0})
        participant = rooms.get(room, {}).get(puid)
        if participant is not None and in_room(deployment, room, puid):
            participant["hardMuted"] = muted
    state.media_hard_mute = hard_mute

    async def rooms_route(request):
        return web.json_response({
            "rooms": {room: {puid: dict(entry, media=front.report(room, puid)) for puid, entry in members.items()}
                      for room, members in rooms.items()},
            "sockets": [{"puid": socket["puid"], "room": socket["room"], "server": socket["server"],
                         "open": socket in media["sockets"], "frames": socket["frames"]}
                        for socket in media["ended"] + media["sockets"]],
            "udp_ports": front.udp_ports()})

    async def clear_route(request):
        clear()
        return web.json_response({})

    app.router.add_get("/rtc/{deploymentId}/media/{server}", serve, name="media-server")
    app.router.add_get("/control/media/rooms", rooms_route, name="control-media-rooms")
    app.router.add_post("/control/media/script", script, name="control-media-script")
    app.router.add_post("/control/media/clear", clear_route, name="control-media-clear")
    return []
