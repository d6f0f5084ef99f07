"""The RTC service's room routes: rooms per deployment and conference id kept in memory, a join token for every
participant and the conference client's base URL on this backend (the media server of routes/mediaserver.py).

Room tokens have one form for the whole backend: an HS256 JWT {"sub": puid, "roomId", "iat", "exp"} under the run's
RTC secret (state.rtc_secret), which the media server checks. Removing a participant makes the tokens minted
before it stop opening the room; a hard mute reaches the participant's control channel.

Control route:
  POST /control/media/ticket  {"puid", "roomId", "iat" (optional), "lifetime" (seconds, default 3600)} -> {"ticket"}
"""
import secrets
import time

import jwt

from aiohttp import web

from routes.sessions import error


def setup(app, state):
    state.rooms = {}  # (deployment, conference) -> {puid: participant}
    state.rtc_secret = secrets.token_hex(32)

    def mint(puid, room, issued=None, lifetime=3600):
        issued = int(time.time()) if issued is None else int(issued)
        return jwt.encode({"sub": puid, "roomId": room, "iat": issued, "exp": issued + int(lifetime)},
                          state.rtc_secret, algorithm="HS256")
    state.mint_room_token = mint

    async def join(request):
        deployment, conference = request.match_info["deploymentId"], request.match_info["conferenceId"]
        body = await request.json()
        room = state.rooms.setdefault((deployment, conference), {})
        answered = []
        for given in body.get("participants", []):
            participant = {"puid": given["puid"], "token": mint(given["puid"], conference),
                           "hardMuted": bool(given.get("hardMuted", False))}
            if given.get("clientIp") is not None:
                participant["clientIp"] = given["clientIp"]
            room[given["puid"]] = participant
            answered.append(participant)
        return web.json_response({"roomId": conference, "participants": answered, "deploymentId": deployment,
                                  "clientBaseUrl": state.base_url.replace("https://", "wss://") + "/rtc/" +
                                  deployment + "/media/a"})

    def participant(request):
        room = state.rooms.get((request.match_info["deploymentId"], request.match_info["conferenceId"]), {})
        return room, request.match_info["puid"]

    async def remove(request):
        room, puid = participant(request)
        if room.pop(puid, None) is None:
            return error(404, "errors.com.vaverazid.rtcp.manager.roomservice.participant_not_found_in_room")
        # Tokens minted before the removal no longer open the room.
        if getattr(state, "media_kicked", None):
            state.media_kicked(request.match_info["conferenceId"], puid)
        return web.Response(status=204)

    async def modify(request):
        room, puid = participant(request)
        if puid not in room:
            return error(404, "errors.com.vaverazid.rtcp.manager.roomservice.participant_not_found_in_room")
        room[puid]["hardMuted"] = bool((await request.json()).get("hardMuted"))
        if getattr(state, "media_hard_mute", None):
            await state.media_hard_mute(request.match_info["conferenceId"], puid, room[puid]["hardMuted"])
        return web.Response(status=204)

    async def rooms(request):
        return web.json_response({"%s/%s" % key: list(room.values()) for key, room in state.rooms.items()})

    async def ticket(request):
        given = await request.json()
        return web.json_response({"ticket": mint(given["puid"], given["roomId"], given.get("iat"),
                                                 given.get("lifetime", 3600))})

    base = "/v1/{deploymentId}/room/{conferenceId}"
    app.router.add_post(base, join, name="rtc-join")
    app.router.add_delete(base + "/participants/{puid}", remove, name="rtc-remove")
    app.router.add_post(base + "/participants/{puid}", modify, name="rtc-modify")
    app.router.add_get("/control/rtc-rooms", rooms, name="control-rtc-rooms")
    # A room token of any issue time and lifetime, for tests of expired ones.
    app.router.add_post("/control/media/ticket", ticket, name="control-media-ticket")
    return ["RTC"]
