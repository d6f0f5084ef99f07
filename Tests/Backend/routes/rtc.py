"""The RTC service's room routes: rooms per deployment and conference id kept in memory, a join token for every
participant and the conference client's base URL on this backend."""
import itertools

from aiohttp import web

from routes.sessions import error


def setup(app, state):
    state.rooms = {}  # (deployment, conference) -> {puid: participant}
    numbers = itertools.count(1)

    async def join(request):
        deployment, conference = request.match_info["deploymentId"], request.match_info["conferenceId"]
        body = await request.json()
        room = state.rooms.setdefault((deployment, conference), {})
        answered = []
        for given in body.get("participants", []):
            participant = {"puid": given["puid"], "token": "rtc-%s-%s-%d" % (conference, given["puid"], next(numbers)),
                           "hardMuted": bool(given.get("hardMuted", False))}
            if given.get("clientIp") is not None:
                participant["clientIp"] = given["clientIp"]
            room[given["puid"]] = participant
            answered.append(participant)
        return web.json_response({"roomId": conference, "participants": answered, "deploymentId": deployment,
                                  "clientBaseUrl": state.base_url + "/rtc/" + deployment})

    def participant(request):
        room = state.rooms.get((request.match_info["deploymentId"], request.match_info["conferenceId"]), {})
        return room, request.match_info["puid"]

    async def remove(request):
        room, puid = participant(request)
        if room.pop(puid, None) is None:
            return error(404, "errors.com.vaverazid.rtcp.manager.roomservice.participant_not_found_in_room")
        return web.Response(status=204)

    async def modify(request):
        room, puid = participant(request)
        if puid not in room:
            return error(404, "errors.com.vaverazid.rtcp.manager.roomservice.participant_not_found_in_room")
        room[puid]["hardMuted"] = bool((await request.json()).get("hardMuted"))
        return web.Response(status=204)

    async def rooms(request):
        return web.json_response({"%s/%s" % key: list(room.values()) for key, room in state.rooms.items()})

    base = "/v1/{deploymentId}/room/{conferenceId}"
    app.router.add_post(base, join, name="rtc-join")
    app.router.add_delete(base + "/participants/{puid}", remove, name="rtc-remove")
    app.router.add_post(base + "/participants/{puid}", modify, name="rtc-modify")
    app.router.add_get("/control/rtc-rooms", rooms, name="control-rtc-rooms")
    return ["RTC"]
