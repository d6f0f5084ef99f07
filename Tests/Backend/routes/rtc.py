"""The RTC service's room routes: rooms per deployment and conference id kept in memory, a join token for every
participant and the conference client's base URL on this backend (the media server of routes/mediaserver.py).

Room tokens have one form for the whole backend: an HS256 JWT {"sub": puid, "roomId", "iat", "exp"} under the run's
RTC secret (state.rtc_secret), which the media server checks. Removing a participant makes the tokens minted
before it stop opening the room; a hard mute reaches the participant's control channel.

A bearer, when given, must be a live token of this backend: a server's client-credentials token may do anything,
a product user's own token may only ask for its own join token (else 403); an unknown or expired one is 401.

Control routes:
  POST /control/media/ticket  {"puid", "roomId", "iat" (optional), "lifetime" (seconds, default 3600)} -> {"ticket"}
  POST /control/rtc  switches for the next join answers, each optional: {"lifetime" (seconds, negative for an
       expired token), "roomId" (answered instead of the requested one), "withoutToken" (a puid answered without
       token), "twice" (a puid listed a second time, with a new token), "extra" (a puid not asked for, answered with a
       token), "clientBaseUrl", "status" with "count"
       (that many requests of any room route answered so, 503 with "Retry-After: 0"); {} resets them
  GET /control/rtc-rooms  each room's participants, with "hardMuted" and "connected" (to the media server)
"""
import secrets
import time

import jwt

from aiohttp import web

from routes import accounts as shared
from routes.sessions import error


def setup(app, state):
    state.rooms = {}  # (deployment, conference) -> {puid: participant}
    state.rtc_secret = secrets.token_hex(32)
    state.rtc_switches = {}

    def clear():
        state.rooms.clear()
        state.rtc_switches = {}
    state.clear_hooks.append(clear)

    def caller(request):
        """(None, None) without a bearer; (record, None) for a live token; (None, answer) for a refused one."""
        if "Authorization" not in request.headers:
            return None, None
        record = shared.get(state).bearer(request)
        if (record is None or record.get("kind") != "tav_access" or not record.get("active", True)
                or record.get("expires", 0) < time.time()):
            return None, error(401, "errors.com.vaverazid.common.authentication.token_invalid")
        return record, None

    def switched_status():
        switches = state.rtc_switches
        if switches.get("count", 0) <= 0:
            return None
        switches["count"] -= 1
        status = int(switches["status"])
        answer = error(status, "errors.com.vaverazid.rtcp.manager.switched")
        if status in (503, 429):
            answer.headers["Retry-After"] = "0"
        return answer

    def moderation_refused(request):
        record, refused = caller(request)
        if refused is not None:
            return refused
        if record is not None and record.get("product_user_id"):
            return error(403, "errors.com.vaverazid.common.missing_permission")
        return switched_status()

    def mint(puid, room, issued=None, lifetime=3600):
        issued = int(time.time()) if issued is None else int(issued)
        return jwt.encode({"sub": puid, "roomId": room, "iat": issued, "exp": issued + int(lifetime)},
                          state.rtc_secret, algorithm="HS256")
    state.mint_room_token = mint

    async def join(request):
        deployment, conference = request.match_info["deploymentId"], request.match_info["conferenceId"]
        body = await request.json()
        record, refused = caller(request)
        if refused is not None:
            return refused
        own = record.get("product_user_id") if record else None
        if own and [given.get("puid") for given in body.get("participants", [])] != [own]:
            return error(403, "errors.com.vaverazid.common.missing_permission")
        switched = switched_status()
        if switched is not None:
            return switched
        switches = state.rtc_switches
        lifetime = switches.get("lifetime", 3600)
        issued = int(time.time()) + min(0, int(lifetime)) * 2 if int(lifetime) < 0 else None
        room = state.rooms.setdefault((deployment, conference), {})
        answered = []
        for given in body.get("participants", []):
            participant = {"puid": given["puid"], "token": mint(given["puid"], conference, issued, abs(int(lifetime))),
                           "hardMuted": bool(given.get("hardMuted", False))}
            if given.get("clientIp") is not None:
                participant["clientIp"] = given["clientIp"]
            room[given["puid"]] = participant
            shown = dict(participant)
            if switches.get("withoutToken") == given["puid"]:
                del shown["token"]
            answered.append(shown)
            if switches.get("twice") == given["puid"]:
                participant["token"] = mint(given["puid"], conference, int(time.time()) + 1, abs(int(lifetime)))
                answered.append(dict(participant))
        if switches.get("extra"):
            answered.append({"puid": switches["extra"], "token": mint(switches["extra"], conference),
                             "hardMuted": False})
        base = state.base_url.replace("https://", "wss://") + "/rtc/" + deployment + "/media/a"
        return web.json_response({"roomId": switches.get("roomId", conference), "participants": answered,
                                  "deploymentId": deployment, "clientBaseUrl": switches.get("clientBaseUrl", base)})

    def participant(request):
        room = state.rooms.get((request.match_info["deploymentId"], request.match_info["conferenceId"]), {})
        return room, request.match_info["puid"]

    async def remove(request):
        refused = moderation_refused(request)
        if refused is not None:
            return refused
        room, puid = participant(request)
        if room.pop(puid, None) is None:
            return error(404, "errors.com.vaverazid.rtcp.manager.roomservice.participant_not_found_in_room")
        # Tokens minted before the removal no longer open the room.
        if getattr(state, "media_kicked", None):
            state.media_kicked(request.match_info["conferenceId"], puid)
        return web.Response(status=204)

    async def modify(request):
        refused = moderation_refused(request)
        if refused is not None:
            return refused
        room, puid = participant(request)
        if puid not in room:
            return error(404, "errors.com.vaverazid.rtcp.manager.roomservice.participant_not_found_in_room")
        room[puid]["hardMuted"] = bool((await request.json()).get("hardMuted"))
        if getattr(state, "media_hard_mute", None):
            await state.media_hard_mute(request.match_info["conferenceId"], puid, room[puid]["hardMuted"])
        return web.Response(status=204)

    async def rooms(request):
        connected = getattr(state, "media_rooms", {})
        return web.json_response({"%s/%s" % key: [dict(p, connected=p["puid"] in connected.get(key[1], {}))
                                                  for p in room.values()] for key, room in state.rooms.items()})

    async def switches(request):
        state.rtc_switches = await request.json()
        return web.json_response(state.rtc_switches)

    async def ticket(request):
        given = await request.json()
        return web.json_response({"ticket": mint(given["puid"], given["roomId"], given.get("iat"),
                                                 given.get("lifetime", 3600))})

    base = "/v1/{deploymentId}/room/{conferenceId}"
    app.router.add_post(base, join, name="rtc-join")
    app.router.add_delete(base + "/participants/{puid}", remove, name="rtc-remove")
    app.router.add_post(base + "/participants/{puid}", modify, name="rtc-modify")
    app.router.add_get("/control/rtc-rooms", rooms, name="control-rtc-rooms")
    app.router.add_post("/control/rtc", switches, name="control-rtc")
    # A room token of any issue time and lifetime, for tests of expired ones.
    app.router.add_post("/control/media/ticket", ticket, name="control-media-ticket")
    return ["RTC"]
