"""The Sessions service: session records per deployment kept in memory, their invites, members, start and stop,
and the filter search (also used by the lobby routes). Two SDK instances meet here: what one creates, the other
finds, is invited to and joins. A record names its owner, as the session model reads it, from the token that made
it: "owner" "User_<product user id>" with "ownerPlatformId" 0 (not known, as the lobby service's members), or
"Client_<client id>" for a server's client-credentials token; a token the backend did not issue names none."""
import datetime
import json

from aiohttp import web

from routes import accounts as shared
from routes import kept
from routes.push import push_to_channels

OPERATORS = {
    "EQUAL": lambda have, want: have == want,
    "NOT_EQUAL": lambda have, want: have != want,
    "LESS_THAN_OR_EQUAL": lambda have, want: have is not None and have <= want,
    "LESS_THAN": lambda have, want: have is not None and have < want,
    "GREATER_THAN": lambda have, want: have is not None and have > want,
    "GREATER_THAN_OR_EQUAL": lambda have, want: have is not None and have >= want,
    "ONE_OF": lambda have, want: one_of(have, want),
    "NOT_ONE_OF": lambda have, want: not one_of(have, want),
    "ANY_OF": lambda have, want: any(item in want for item in (have or [])),
    "NOT_ANY_OF": lambda have, want: not any(item in want for item in (have or [])),
    "CONTAINS": lambda have, want: have is not None and want in have,
}


def error(status, code, message=""):
    return web.Response(status=status, content_type="application/json",
                        text=json.dumps({"errorCode": code, "errorMessage": message}))


def now_text():
    return datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%S.%f")[:-3] + "Z"


def attribute(record, key):
    """The value a criterion's key names: "attributes.NAME" (or a bare NAME) among the attributes, compared without
    regard to case; "bucket" and "publicPlayers" are the record's own fields."""
    if key.lower() in ("bucket", "publicplayers"):
        return record.get("bucket" if key.lower() == "bucket" else "publicPlayers")
    if key.lower().startswith("attributes."):
        key = key[len("attributes."):]
    for name, value in record.get("attributes", {}).items():
        if name.lower() == key.lower():
            return value
    return None


def one_of(have, want):
    """A list field (the public players) holds the value, or any of the values; a scalar is one of them."""
    wanted = want if isinstance(want, list) else [want]
    if isinstance(have, list):
        return any(item in have for item in wanted)
    return have in wanted


def filter_records(records, body):
    """The records matching every criterion and the player bounds, at most maxResults (0: all); None when a
    criterion's operator is not one the service knows."""
    found = []
    for record in records:
        matched = True
        for criterion in body.get("criteria", []):
            test = OPERATORS.get(criterion.get("op"))
            if test is None:
                return None
            try:
                if not test(attribute(record, criterion.get("key", "")), criterion.get("value")):
                    matched = False
            except TypeError:
                matched = False
        open_players = record["settings"].get("maxPublicPlayers", 0) - len(record.get("publicPlayers", []))
        if body.get("openPlayersRequired") is not None and open_players < body["openPlayersRequired"]:
            matched = False
        if body.get("maxCurrentPlayers") is not None and record["totalPlayers"] > body["maxCurrentPlayers"]:
            matched = False
        if body.get("minCurrentPlayers") is not None and record["totalPlayers"] < body["minCurrentPlayers"]:
            matched = False
        if not body.get("seeAllSessions") and not record["settings"].get("shouldAdvertise", True):
            matched = False
        if matched:
            found.append(record)
    sort = body.get("sortBy")
    if sort and sort.get("op") == "DISTANCE":
        def distance(record):
            have = attribute(record, sort.get("key", ""))
            return abs(have - sort["value"]) if isinstance(have, (int, float)) else float("inf")
        found.sort(key=distance)
    limit = body.get("maxResults") or len(found)
    return found[:limit]


def record_via_invite(request, invites, records):
    """The public record that the invite of the path names, for the invited user; None when there is none."""
    for entry in invites:
        if entry["inviteId"] == request.match_info["inviteId"] and entry["toAccountId"] == request.match_info["puid"]:
            held = records.get((entry["partition"], entry["sessionId"]))
            if held is not None:
                return held["publicData"]
    return None


def setup(app, state):
    state.sessions = {}  # (deployment, id) -> {"publicData": ..., "privateData": ...}
    state.session_invites = []
    # Session ids, indexes, locks and invite ids draw from one count; a restart keeps it with the records.
    count = {"next": 1}

    def number():
        count["next"] += 1
        return count["next"] - 1

    def load(given):
        kept.replace(state.sessions, given["sessions"])
        state.session_invites[:] = given["invites"]
        count["next"] = given["next"]
    state.keep("sessions", lambda: {"sessions": kept.rows(state.sessions), "invites": state.session_invites,
                                    "next": count["next"]}, load)

    def find(request):
        return state.sessions.get((request.match_info["deployment"], request.match_info["sessionId"]))

    def lock_refused(request, held):
        """A lock header that is present and not the session's own lock is refused, an empty one included."""
        given = request.headers.get("x-vell-locks")
        if held is None or given is None or given == held["privateData"].get("lock"):
            return None
        return error(409, "errors.com.vaverazid.sessiontracker.invalid_lock")

    def owner_of(request):
        """The owner fields of a record the request's token makes."""
        record = shared.get(state).bearer(request)
        if record is None or record.get("kind") != "tav_access":
            return {}
        if record.get("product_user_id"):
            return {"owner": "User_" + record["product_user_id"], "ownerPlatformId": 0}
        if record.get("client") and record.get("client_id"):
            return {"owner": "Client_" + record["client_id"]}
        return {}

    def recount(public):
        public["totalPlayers"] = len(public["publicPlayers"])
        public["openPublicPlayers"] = max(0, public["settings"].get("maxPublicPlayers", 0) - public["totalPlayers"])

    async def create(request):
        deployment = request.match_info["deployment"]
        public = await request.json()
        if not public.get("id"):
            public["id"] = "session-%d" % number()
        public["deployment"] = deployment
        public.pop("owner", None)
        public.pop("ownerPlatformId", None)
        public.update(owner_of(request))
        public["lastUpdated"] = now_text()
        public.setdefault("publicPlayers", [])
        recount(public)
        private = {"index": number(), "lock": "lock-%d" % number(), "invites": [],
                   "historicalPlayers": list(public["publicPlayers"])}
        state.sessions[(deployment, public["id"])] = {"publicData": public, "privateData": private}
        return web.json_response(state.sessions[(deployment, public["id"])])

    async def upsert(request):
        deployment, session_id = request.match_info["deployment"], request.match_info["sessionId"]
        public = await request.json()
        public["id"] = session_id
        public["deployment"] = deployment
        public["lastUpdated"] = now_text()
        public.setdefault("publicPlayers", [])
        recount(public)
        held = state.sessions.get((deployment, session_id))
        refused = lock_refused(request, held)
        if refused is not None:
            return refused
        # The owner is the one who made the record; an update keeps it.
        public.pop("owner", None)
        public.pop("ownerPlatformId", None)
        made = held["publicData"] if held else owner_of(request)
        public.update({key: made[key] for key in ("owner", "ownerPlatformId") if key in made})
        private = held["privateData"] if held else {"index": number(), "lock": "lock-%d" % number(),
                                                    "invites": [], "historicalPlayers": []}
        state.sessions[(deployment, session_id)] = {"publicData": public, "privateData": private}
        return web.json_response(state.sessions[(deployment, session_id)])

    async def get(request):
        held = find(request)
        if held is None:
            return error(404, "errors.com.vaverazid.sessiontracker.session_not_found")
        return web.json_response(held)

    async def delete(request):
        held = find(request)
        if held is None:
            return error(404, "errors.com.vaverazid.sessiontracker.session_not_found")
        refused = lock_refused(request, held)
        if refused is not None:
            return refused
        state.sessions.pop((request.match_info["deployment"], request.match_info["sessionId"]), None)
        return web.Response(status=204)

    async def heartbeat(request):
        held = find(request)
        if held is None:
            return error(404, "errors.com.vaverazid.sessiontracker.session_not_found")
        refused = lock_refused(request, held)
        if refused is not None:
            return refused
        held["publicData"]["lastUpdated"] = now_text()
        return web.Response(status=204)

    async def invites(request):
        puid = request.match_info["puid"]
        deployment = request.match_info["deployment"]
        return web.json_response({"invites": [invite for invite in state.session_invites
                                              if invite["toAccountId"] == puid and invite["partition"] == deployment]})

    async def invite(request):
        held = find(request)
        if held is None:
            return error(404, "errors.com.vaverazid.sessiontracker.session_not_found")
        puid = request.match_info["puid"]
        entry = {"sessionId": held["publicData"]["id"], "toAccountId": puid, "inviteId": "invite-%d" % number(),
                 "partition": request.match_info["deployment"]}
        if "from" in request.query:
            entry["fromAccountId"] = request.query["from"]
        state.session_invites.append(entry)
        held["privateData"]["invites"].append({"fromAccountId": entry.get("fromAccountId"), "toAccountId": puid})
        # The target hears of it on its messaging channel.
        await push_to_channels(state, puid, {"from": entry.get("fromAccountId", ""), "to": puid,
                                             "type": "matchmakinginvite",
                                             "payload": {"inviteId": entry["inviteId"],
                                                         "fromDisplayName": shared.get(state).display_name_of(
                                                             entry.get("fromAccountId", ""))}})
        return web.Response(status=204)

    async def decline(request):
        held = find(request)
        if held is None:
            return error(404, "errors.com.vaverazid.sessiontracker.session_not_found")
        puid = request.match_info["puid"]
        state.session_invites[:] = [entry for entry in state.session_invites
                                    if not (entry["toAccountId"] == puid
                                            and entry["sessionId"] == held["publicData"]["id"])]
        held["privateData"]["invites"] = [entry for entry in held["privateData"]["invites"]
                                          if entry["toAccountId"] != puid]
        return web.Response(status=204)

    async def join(request):
        held = find(request)
        if held is None:
            return error(404, "errors.com.vaverazid.sessiontracker.session_not_found")
        public = held["publicData"]
        puid = request.match_info["puid"]
        if puid not in public["publicPlayers"]:
            if len(public["publicPlayers"]) >= public["settings"].get("maxPublicPlayers", 0):
                return error(409, "errors.com.vaverazid.sessiontracker.too_many_players")
            public["publicPlayers"].append(puid)
            held["privateData"]["historicalPlayers"].append(puid)
            recount(public)
        return web.Response(status=204)

    async def modify_players(request):
        held = find(request)
        if held is None:
            return error(404, "errors.com.vaverazid.sessiontracker.session_not_found")
        refused = lock_refused(request, held)
        if refused is not None:
            return refused
        body = await request.json()
        public = held["publicData"]
        added, removed = [], []
        for puid in body.get("players", []):
            if body.get("addPlayers"):
                if puid not in public["publicPlayers"]:
                    public["publicPlayers"].append(puid)
                    held["privateData"]["historicalPlayers"].append(puid)
                    added.append(puid)
            elif puid in public["publicPlayers"]:
                public["publicPlayers"].remove(puid)
                removed.append(puid)
        recount(public)
        return web.json_response({"addedPlayers": added, "removedPlayers": removed, "sanctionedPlayers": []})

    def started(value):
        async def handler(request):
            held = find(request)
            if held is None:
                return error(404, "errors.com.vaverazid.sessiontracker.session_not_found")
            refused = lock_refused(request, held)
            if refused is not None:
                return refused
            held["publicData"]["started"] = value
            return web.Response(status=204)
        return handler

    async def via_invite(request):
        found = record_via_invite(request, state.session_invites, state.sessions)
        if found is not None:
            return web.json_response(found)
        return error(404, "errors.com.vaverazid.sessiontracker.invite_not_found")

    async def filter_sessions(request):
        deployment = request.match_info["deployment"]
        records = [held["publicData"] for (held_deployment, _), held in state.sessions.items()
                   if held_deployment == deployment]
        found = filter_records(records, await request.json())
        if found is None:
            return error(400, "errors.com.vaverazid.sessiontracker.bad_request", "unknown filter operator")
        return web.json_response({"sessions": found, "count": len(found)})

    async def filter_by_player(request):
        deployment, puid = request.match_info["deployment"], request.match_info["puid"]
        found = [held["publicData"] for (held_deployment, _), held in state.sessions.items()
                 if held_deployment == deployment and puid in held["publicData"]["publicPlayers"]]
        return web.json_response({"sessions": found, "count": len(found)})

    base = "/v1/{deployment}/sessions/{sessionId}"
    app.router.add_post("/v1/{deployment}/sessions", create, name="sessions-create")
    app.router.add_put(base, upsert, name="sessions-upsert")
    app.router.add_get(base, get, name="sessions-get")
    app.router.add_delete(base, delete, name="sessions-delete")
    app.router.add_post(base + "/lastupdated", heartbeat, name="sessions-heartbeat")
    app.router.add_get("/v1/{deployment}/invites/{puid}", invites, name="sessions-invites")
    app.router.add_post(base + "/invites/{puid}", invite, name="sessions-invite")
    app.router.add_delete(base + "/invites/{puid}", decline, name="sessions-decline")
    app.router.add_post(base + "/publicplayers/{puid}", join, name="sessions-join")
    app.router.add_post("/v2/{deployment}/sessions/{sessionId}/publicplayers", modify_players,
                        name="sessions-modify-players")
    app.router.add_post(base + "/started", started(True), name="sessions-start")
    app.router.add_delete(base + "/started", started(False), name="sessions-stop")
    app.router.add_get("/v1/{deployment}/invites/{puid}/{inviteId}", via_invite, name="sessions-via-invite")
    app.router.add_post("/v1/{deployment}/filter", filter_sessions, name="sessions-filter")
    app.router.add_get("/v1/{deployment}/filter/players/{puid}", filter_by_player, name="sessions-filter-player")
    return ["Sessions"]
