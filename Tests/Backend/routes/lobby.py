"""The Lobby service's read routes over lobbies kept in memory. Lobbies are made live by the lobby connection;
here a test puts them in through /control/lobbies (the documents as the service holds them) and its invites
through /control/lobby-invites."""
from aiohttp import web

from routes.sessions import error, filter_records, record_via_invite


def lobby_filter_body(body):
    """The lobby search as the sessions evaluator reads it: lobbies that are not advertised are found only by a
    query on the public players (a player's lobbies); every other query sees advertised lobbies alone."""
    criteria = body.get("criteria") or []
    players_only = bool(criteria) and all(str(c.get("key", "")).lower() == "publicplayers" for c in criteria)
    return dict(body, seeAllSessions=players_only)


def setup(app, state):
    state.lobbies = {}  # (deployment, id) -> the GetLobby document
    state.lobby_invites = []

    def public_records(deployment):
        return [held["publicData"] for (held_deployment, _), held in state.lobbies.items()
                if held_deployment == deployment]

    async def get(request):
        held = state.lobbies.get((request.match_info["deployment"], request.match_info["lobbyId"]))
        if held is None:
            return error(404, "errors.com.vaverazid.lobbies.session_not_found")
        # A live lobby is held as its public part; the read answers it as the whole document.
        return web.json_response(dict(held, name=held.get("name", "lobbyinfo")))

    async def filter_lobbies(request):
        found = filter_records(public_records(request.match_info["deployment"]), lobby_filter_body(await request.json()))
        if found is None:
            return error(400, "errors.com.vaverazid.lobbies.bad_request", "unknown filter operator")
        return web.json_response({"sessions": found, "count": len(found)})

    async def find_player(request):
        puid = request.match_info["puid"]
        found = [record for record in public_records(request.match_info["deployment"])
                 if puid in record.get("publicPlayers", [])]
        return web.json_response({"sessions": found, "count": len(found)})

    async def invites(request):
        puid, deployment = request.match_info["puid"], request.match_info["deployment"]
        return web.json_response({"invites": [entry for entry in state.lobby_invites
                                              if entry["toAccountId"] == puid and entry["partition"] == deployment]})

    async def via_invite(request):
        found = record_via_invite(request, state.lobby_invites, state.lobbies)
        if found is not None:
            return web.json_response(found)
        return error(404, "errors.com.vaverazid.common.not_found")

    async def put_lobby(request):
        # "?deployment=" files the document under another deployment than its own, as a misrouted answer.
        held = await request.json()
        public = held["publicData"]
        state.lobbies[(request.query.get("deployment", public["deployment"]), public["id"])] = held
        return web.json_response({})

    async def put_invite(request):
        state.lobby_invites.append(await request.json())
        return web.json_response({})

    app.router.add_get("/v1/{deployment}/lobbies/{lobbyId}", get, name="lobby-get")
    app.router.add_post("/v1/{deployment}/lobbies/filter", filter_lobbies, name="lobby-filter")
    app.router.add_get("/v1/{deployment}/lobbies/find/{puid}", find_player, name="lobby-find-player")
    app.router.add_get("/v1/{deployment}/lobbies/invites/{puid}", invites, name="lobby-invites")
    app.router.add_get("/v1/{deployment}/lobbies/invites/{puid}/{inviteId}", via_invite, name="lobby-via-invite")
    app.router.add_post("/control/lobbies", put_lobby, name="control-lobbies")
    app.router.add_post("/control/lobby-invites", put_invite, name="control-lobby-invites")
    return ["Lobby"]
