"""The RTC service's room routes: rooms per deployment and conference id kept in memory, a join token for every
participant and the conference client's base URL on this backend (the media server of routes/mediaserver.py).

Room tokens have one form for the whole backend: an HS256 JWT {"sub": puid, "roomId", "iat", "exp", "jti"} under
the run's RTC secret (state.rtc_secret), which the media server checks at join. Removing a participant revokes every
token minted for it in that room and kicks it from the media server's room ("kick_user", then it is out); a hard
mute reaches its control channel as "remote_mute_audio" and the media server stops forwarding its audio (also when
it joins the media server after the mute).

Every room route needs a bearer, a live token of this backend: a server's client-credentials token may do anything,
a product user's own token may only ask for its own join token (else 403); none, an unknown or an expired one is 401.

Control routes:
  POST /control/media/ticket  {"puid", "roomId", "iat" (optional), "lifetime" (seconds, default 3600)} -> {"ticket"}
  POST /control/rtc  switches for the next join answers, each optional: {"lifetime" (seconds, negative for an
       expired token), "roomId" (answered instead of the requested one), "withoutToken" (a puid answered without
       token), "twice" (a puid listed a second time, with a new token), "extra" (a puid not asked for, answered with a
       token), "clientBaseUrl", "status" with "count"
       (that many requests of any room route answered so, 503 with "Retry-After: 0"); {} resets them. Two entries
       act at once through the media server's script and are not kept: "endConference" {"puid", "code", "reason"}
       closes that participant's control channels with that close code; "refuseJoin" {"puid", "status"} answers its
       next media-server join with that status (default 4), after the room has begun connecting. A body of only these
       leaves the switches as they were.
  GET /control/rtc-rooms  {"deployment/room": [participant]}, each with "hardMuted" and "connected" (joined to the
       media server's room now)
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
    # A restart keeps the key the room tokens are signed with; the rooms themselves end with it.
    state.keep("rtc", lambda: {"secret": state.rtc_secret},
               lambda given: setattr(state, "rtc_secret", given["secret"]))
    state.rtc_switches = {}
    minted = {}  # (deployment, conference, puid) -> ids of the room tokens minted for it
    state.rtc_revoked = set()  # ids of room tokens that no longer open their room

    def clear():
        state.rooms.clear()
        state.rtc_switches = {}
        minted.clear()
        state.rtc_revoked.clear()
    state.clear_hooks.append(clear)

    def caller(request):
        """(record, None) for a live token; (None, answer) without one or for a refused one."""
        if not request.headers.get("Authorization", "").startswith("Bearer "):
            return None, error(401, "errors.com.vaverazid.common.oauth_authentication_required")
        record = shared.get(state).bearer(request)
        if (record is None or record.get("kind") != "tav_access" or not record.get("active", True)
                or record.get("expires", 0) < time.time()):
            return None, error(401, "errors.com.vaverazid.common.authentication.token_invalid")
        return record, None

    async def body_of(request):
        """The request's JSON object, or None."""
        try:
            body = await request.json()
        except ValueError:
            return None
        return body if isinstance(body, dict) else None

    def hard_muted(deployment, conference, puid):
        """Whether the room holds puid hard-muted; for the media server's join."""
        return bool(state.rooms.get((deployment, conference), {}).get(puid, {}).get("hardMuted"))
    state.rtc_hard_muted = hard_muted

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
        if record.get("product_user_id"):
            return error(403, "errors.com.vaverazid.common.missing_permission")
        return switched_status()

    def mint(puid, room, issued=None, lifetime=3600, deployment=None):
        issued = int(time.time()) if issued is None else int(issued)
        token_id = secrets.token_hex(8)
        if deployment is not None:
            minted.setdefault((deployment, room, puid), set()).add(token_id)
        return jwt.encode({"sub": puid, "roomId": room, "iat": issued, "exp": issued + int(lifetime), "jti": token_id},
                          state.rtc_secret, algorithm="HS256")
    state.mint_room_token = mint

    async def join(request):
        deployment, conference = request.match_info["deploymentId"], request.match_info["conferenceId"]
        record, refused = caller(request)
        if refused is not None:
            return refused
        body = await body_of(request)
        given_list = body.get("participants", []) if body is not None else None
        if not isinstance(given_list, list) or not all(isinstance(given, dict) and isinstance(given.get("puid"), str)
                                                       for given in given_list):
            return error(400, "errors.com.vaverazid.common.invalid_parameter", "participants with a puid each")
        own = record.get("product_user_id")
        if own and [given["puid"] for given in given_list] != [own]:
            return error(403, "errors.com.vaverazid.common.missing_permission")
        switched = switched_status()
        if switched is not None:
            return switched
        switches = state.rtc_switches
        lifetime = switches.get("lifetime", 3600)
        issued = int(time.time()) + min(0, int(lifetime)) * 2 if int(lifetime) < 0 else None
        room = state.rooms.setdefault((deployment, conference), {})
        answered = []
        for given in given_list:
            participant = {"puid": given["puid"],
                           "token": mint(given["puid"], conference, issued, abs(int(lifetime)), deployment),
                           "hardMuted": bool(given.get("hardMuted", False))}
            if given.get("clientIp") is not None:
                participant["clientIp"] = given["clientIp"]
            room[given["puid"]] = participant
            shown = dict(participant)
            if switches.get("withoutToken") == given["puid"]:
                del shown["token"]
            answered.append(shown)
            if switches.get("twice") == given["puid"]:
                participant["token"] = mint(given["puid"], conference, int(time.time()) + 1, abs(int(lifetime)),
                                            deployment)
                answered.append(dict(participant))
        if switches.get("extra"):
            answered.append({"puid": switches["extra"],
                             "token": mint(switches["extra"], conference, deployment=deployment), "hardMuted": False})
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
        deployment, conference = request.match_info["deploymentId"], request.match_info["conferenceId"]
        state.rtc_revoked.update(minted.pop((deployment, conference, puid), set()))
        await state.media_kick(deployment, conference, puid)
        return web.Response(status=204)

    async def modify(request):
        refused = moderation_refused(request)
        if refused is not None:
            return refused
        room, puid = participant(request)
        if puid not in room:
            return error(404, "errors.com.vaverazid.rtcp.manager.roomservice.participant_not_found_in_room")
        body = await body_of(request)
        if body is None or not isinstance(body.get("hardMuted"), bool):
            return error(400, "errors.com.vaverazid.common.invalid_parameter", "hardMuted is required")
        room[puid]["hardMuted"] = body["hardMuted"]
        await state.media_hard_mute(request.match_info["deploymentId"], request.match_info["conferenceId"], puid,
                                    room[puid]["hardMuted"])
        return web.Response(status=204)

    async def rooms(request):
        return web.json_response({"%s/%s" % key: [dict(p, connected=state.media_connected(key[0], key[1], p["puid"]))
                                                  for p in room.values()] for key, room in state.rooms.items()})

    async def switches(request):
        given = await request.json()
        ended, refused = given.pop("endConference", None), given.pop("refuseJoin", None)
        if refused is not None:
            await state.media_act({"action": "join_status", "puid": refused["puid"],
                                   "status": int(refused.get("status", 4))})
        if ended is not None:
            await state.media_act({"action": "close", "puid": ended["puid"], "code": int(ended.get("code", 1000)),
                                   "reason": str(ended.get("reason", ""))})
        if given or (ended is None and refused is None):
            state.rtc_switches = given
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
