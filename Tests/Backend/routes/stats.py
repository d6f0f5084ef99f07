"""The leaderboards service (/leaderboards) and the stats and achievements service (/stats, beside the stats ingest
route it shares) over one store of ingested stats per deployment and product user, so that what one SDK instance
ingests is what another one queries.

Leaderboards: GET /v1/{deployment}/definitions/leaderboards (?startsBefore, ?endsAfter) answers {"leaderboards":
[...]}; GET /v1/{deployment}/leaderboards/{leaderboardName} (?start, ?end) answers {"spec", "players"}, the players
ranked by the definition's stat aggregated inside the leaderboard's time window (MIN ascending, the others
descending). PUT /control/leaderboards/{deployment} sets the definitions.

Stats and achievements: GET /v1/{deployment}/stats/{puid} (?startTime, ?endTime, ?stats=a,b) answers {"stats": [...]};
POST /v1/{deployment}/stats with {"puids", "stats", "startTime"?, "endTime"?} answers {"stats": {puid: [...]}} (no
stat names: all of them); a stat's value aggregates its ingests inside the window by the stat's definition (SUM, the
default, MIN, MAX or LATEST), and its window runs from the first to the last of them unless the query gives one. PUT
/control/stats/{deployment} sets the stat definitions [{"name", "aggregation"}]. GET
/v2/{deployment}/definitions/achievements (?locale, ?iconLinks) answers [{"achievement", "iconLinks"}], the links (only
with iconLinks=true) pointing at the blob route of the storage module; GET /v1/{deployment}/achievements/{puid}
answers {"info": {...}}, an achievement unlocking once every stat threshold is reached; POST
/v1/{deployment}/achievements/{puid}/unlock with a JSON array of names (only with the player's own product-user
token) unlocks the known ones and answers their records. Every unlock, by that route or by an ingest that brings the
player's stats to an achievement's thresholds, pushes a trusted "achievementsunlocked" message with the newly
unlocked ones to the player's messaging channels. PUT /control/achievements/{deployment} sets {"definitions": [...], "icons": {icon id: text}}."""
import datetime
import hashlib
import json

from aiohttp import web

from routes import accounts as shared
from routes import kept
from routes.sessions import error, now_text
from routes.storage import iso

LEADERBOARDS = "/leaderboards"
STATS = "/stats"
COMMON = "errors.com.vaverazid.common."
INT32_MAX = 2 ** 31 - 1
INT32_MIN = -2 ** 31
# How the ingests of a stat make its value; LATEST is the last one ingested.
AGGREGATIONS = {"SUM": sum, "MIN": min, "MAX": max, "LATEST": lambda values: values[-1]}


def parse_time(text):
    moment = datetime.datetime.fromisoformat(text.replace("Z", "+00:00"))
    if moment.tzinfo is None:
        moment = moment.replace(tzinfo=datetime.timezone.utc)
    return moment


def from_seconds(seconds):
    return datetime.datetime.fromtimestamp(seconds, datetime.timezone.utc)


def within(seconds, start, end):
    """Whether POSIX seconds fall inside [start, end]; an unset bound does not limit."""
    moment = from_seconds(seconds)
    return (start is None or moment >= start) and (end is None or moment <= end)


def int32(value):
    return max(INT32_MIN, min(INT32_MAX, value))


def window(given_start, given_end):
    """(start, end) datetimes from query or body texts (None when not given); raises ValueError on a bad text."""
    return (parse_time(given_start) if given_start is not None else None,
            parse_time(given_end) if given_end is not None else None)


def setup(app, state):
    # (deployment, product user id) -> stat name -> [(seconds, amount)], in ingest order.
    state.player_stats = {}
    # deployment -> [leaderboard definition]
    state.leaderboards = {}
    # deployment -> [achievement definition]; (deployment, icon id) -> storage path of the icon file.
    state.achievements = {}
    state.achievement_icons = {}
    # (deployment, product user id) -> achievement name -> unlock time text.
    state.unlocks = {}
    # deployment -> stat name -> aggregation ("SUM", "MIN", "MAX" or "LATEST").
    state.stat_definitions = {}

    # A restart keeps the players' ingests and unlocks; the definitions come again with the set-up.
    def load(given):
        kept.replace(state.player_stats, given["stats"],
                     lambda stats: {name: [tuple(ingest) for ingest in ingests] for name, ingests in stats.items()})
        kept.replace(state.unlocks, given["unlocks"])
    state.keep("stats", lambda: {"stats": kept.rows(state.player_stats), "unlocks": kept.rows(state.unlocks)}, load)

    def aggregate(deployment, name, amounts):
        how = state.stat_definitions.get(deployment, {}).get(name, "SUM")
        return int32(AGGREGATIONS.get(how, sum)(amounts))

    async def ingest(request, body):
        deployment = request.match_info["deployment"]
        players = []
        try:
            seconds = int(body["timestamp"])
            for player in body["stats"]:
                players.append(player["playerId"])
                stats = state.player_stats.setdefault((deployment, player["playerId"]), {})
                for stat in player["stats"]:
                    stats.setdefault(stat["statName"], []).append((seconds, int(stat["ingestAmount"])))
        except (KeyError, TypeError, ValueError):
            pass
        # The achievements these stats reach are unlocked now, and the player hears of them as of any unlock.
        for puid in dict.fromkeys(players):
            await push_unlocks(deployment, puid, reached_thresholds(deployment, puid))

    def stat_records(deployment, puid, names, start, end):
        stats = state.player_stats.get((deployment, puid), {})
        records = []
        for name, ingests in stats.items():
            if names and name not in names:
                continue
            inside = [(seconds, amount) for seconds, amount in ingests if within(seconds, start, end)]
            if not inside:
                continue
            records.append({"statName": name,
                            "startDate": iso(start if start is not None else from_seconds(inside[0][0])),
                            "endDate": iso(end if end is not None else from_seconds(inside[-1][0])),
                            "value": aggregate(deployment, name, [amount for _, amount in inside])})
        return records

    # ---- Stats ----

    async def player_stats(request):
        puid = request.match_info["puid"]
        if not puid:
            return error(400, COMMON + "invalid_product_user_id", "puid wanted")
        try:
            start, end = window(request.query.get("startTime"), request.query.get("endTime"))
        except ValueError:
            return error(400, COMMON + "invalid_parameter", "startTime and endTime must be ISO 8601")
        names = [name for name in request.query.get("stats", "").split(",") if name]
        return web.json_response({"stats": stat_records(request.match_info["deployment"], puid, names, start, end)})

    async def bulk_stats(request, body):
        if not isinstance(body, dict) or "puids" not in body:
            return None
        puids, names = body.get("puids"), body.get("stats")
        if not isinstance(puids, list) or not isinstance(names, list) or not all(
                isinstance(text, str) for text in puids + names):
            return error(400, COMMON + "invalid_parameter", "puids and stats must be arrays of texts")
        try:
            start, end = window(body.get("startTime"), body.get("endTime"))
        except (ValueError, AttributeError):
            return error(400, COMMON + "invalid_parameter", "startTime and endTime must be ISO 8601")
        deployment = request.match_info["deployment"]
        return web.json_response({"stats": {puid: stat_records(deployment, puid, names, start, end) for puid in puids}})

    # ---- Achievements ----

    def icon_link(deployment, icon_id):
        path = state.achievement_icons.get((deployment, icon_id))
        stored = state.storage.files.get(path) if path else None
        if stored is None:
            return None
        return {"readLink": state.storage.link(state, path, "get", 3600)["url"],
                "hash": hashlib.md5(stored["data"]).hexdigest(), "lastModified": stored["lastModified"],
                "size": len(stored["data"]), "fileLocked": False}

    async def definitions(request):
        deployment = request.match_info["deployment"]
        with_links = request.query.get("iconLinks") == "true"
        answer = []
        for definition in state.achievements.get(deployment, []):
            links = {}
            if with_links:
                for member in ("unlockedIconId", "lockedIconId"):
                    icon_id = definition.get(member, {}).get("default", "")
                    link = icon_link(deployment, icon_id)
                    if link is not None:
                        links[icon_id] = link
            answer.append({"achievement": definition, "iconLinks": links})
        return web.json_response(answer)

    def stat_total(deployment, puid, name):
        amounts = [amount for _, amount in state.player_stats.get((deployment, puid), {}).get(name, [])]
        return aggregate(deployment, name, amounts) if amounts else 0

    def progress_record(deployment, puid, definition):
        unlocked = state.unlocks.setdefault((deployment, puid), {})
        name = definition["name"]
        thresholds = definition.get("statThresholds", {})
        stats = {stat: {"curValue": stat_total(deployment, puid, stat), "thresholdValue": threshold}
                 for stat, threshold in thresholds.items()}
        if name not in unlocked and thresholds and all(
                entry["curValue"] >= entry["thresholdValue"] for entry in stats.values()):
            unlocked[name] = now_text()
        if name in unlocked:
            progress = 1.0
        elif thresholds:
            progress = sum(min(1.0, max(0.0, entry["curValue"] / entry["thresholdValue"]))
                           if entry["thresholdValue"] > 0 else 1.0 for entry in stats.values()) / len(stats)
        else:
            progress = 0.0
        return {"name": name, "progress": progress, "unlockDate": unlocked.get(name)}, stats

    def reached_thresholds(deployment, puid):
        """The records of the achievements that the player's stats unlock now (none of them unlocked before)."""
        before = set(state.unlocks.get((deployment, puid), {}))
        records = [progress_record(deployment, puid, definition)[0]
                   for definition in state.achievements.get(deployment, [])]
        return [record for record in records if record["unlockDate"] is not None and record["name"] not in before]

    async def player_achievements(request):
        puid = request.match_info["puid"]
        if not puid:
            return error(400, COMMON + "invalid_product_user_id", "puid wanted")
        deployment = request.match_info["deployment"]
        # Definitions given after the stats reached them unlock at this query; the player hears of those too.
        await push_unlocks(deployment, puid, reached_thresholds(deployment, puid))
        info = {}
        for definition in state.achievements.get(deployment, []):
            record, stats = progress_record(deployment, puid, definition)
            info[definition["name"]] = {"achievement": record, "stats": stats}
        return web.json_response({"info": info})

    async def push_unlocks(deployment, puid, records):
        """The trusted "achievementsunlocked" message to every messaging channel of the player."""
        push = getattr(state, "push", None)
        if push is None or not records:
            return
        body = json.dumps({"to": puid, "type": "achievementsunlocked", "payload": {"achievements": [
            {"name": record["name"], "deploymentId": deployment, "playerId": puid, "progress": record["progress"],
             "unlockDate": record["unlockDate"]} for record in records]}})
        for session in list(push["sessions"]):
            if session.kind == "channel" and session.owner == puid:
                for destination in set(session.subscriptions.values()):
                    await session.message(destination, body, {"x-vell-source": "trusted"})

    async def unlock(request):
        puid = request.match_info["puid"]
        if not puid:
            return error(400, COMMON + "invalid_product_user_id", "puid wanted")
        # Only the player's own product-user token unlocks the player's achievements.
        header = request.headers.get("Authorization", "")
        token = shared.get(state).take(header[len("Bearer "):], "tav_access") if header.startswith("Bearer ") else None
        if token is None or token.get("product_user_id") != puid:
            return error(403, COMMON + "insufficient_privileges", "Only the player may unlock its achievements")
        try:
            names = json.loads(await request.text())
        except ValueError:
            names = None
        if not isinstance(names, list) or not all(isinstance(name, str) for name in names):
            return error(400, COMMON + "invalid_parameter", "An array of achievement names wanted")
        deployment = request.match_info["deployment"]
        known = {definition["name"]: definition for definition in state.achievements.get(deployment, [])}
        unlocked = state.unlocks.setdefault((deployment, puid), {})
        answer = []
        fresh = []
        for name in dict.fromkeys(names):
            if name in known:
                if name not in unlocked:
                    unlocked[name] = now_text()
                    fresh.append(name)
                answer.append(progress_record(deployment, puid, known[name])[0])
        await push_unlocks(deployment, puid, [record for record in answer if record["name"] in fresh])
        return web.json_response(answer)

    async def set_achievements(request):
        deployment = request.match_info["deployment"]
        given = await request.json()
        state.achievements[deployment] = given.get("definitions", [])
        now = now_text()
        for icon_id, text in given.get("icons", {}).items():
            path = "achievements/%s/icons/%s" % (deployment, icon_id)
            state.storage.files[path] = {"data": text.encode(), "tags": [], "lastModified": now}
            state.achievement_icons[(deployment, icon_id)] = path
        return web.json_response({"count": len(state.achievements[deployment])})

    # ---- Leaderboards ----

    async def leaderboard_definitions(request):
        try:
            starts_before, ends_after = window(request.query.get("startsBefore"), request.query.get("endsAfter"))
        except ValueError:
            return error(400, COMMON + "invalid_parameter", "startsBefore and endsAfter must be ISO 8601")
        listed = [definition for definition in state.leaderboards.get(request.match_info["deployment"], [])
                  if (starts_before is None or parse_time(definition["start"]) < starts_before)
                  and (ends_after is None or parse_time(definition["end"]) > ends_after)]
        return web.json_response({"leaderboards": listed})

    async def leaderboard_state(request):
        deployment = request.match_info["deployment"]
        name = request.match_info["leaderboardName"]
        found = [definition for definition in state.leaderboards.get(deployment, []) if definition["name"] == name]
        if not found:
            return error(404, COMMON + "not_found", "Leaderboard not found")
        spec = found[0]
        try:
            start, end = window(request.query.get("start"), request.query.get("end"))
        except ValueError:
            return error(400, COMMON + "invalid_parameter", "start and end must be ISO 8601")
        start = max(start, parse_time(spec["start"])) if start is not None else parse_time(spec["start"])
        end = min(end, parse_time(spec["end"])) if end is not None else parse_time(spec["end"])
        stat, aggregation = spec["rankBy"]["stat"], spec["rankBy"]["aggregation"].upper()
        players = []
        for (stats_deployment, puid), stats in state.player_stats.items():
            if stats_deployment != deployment:
                continue
            amounts = [amount for seconds, amount in stats.get(stat, []) if within(seconds, start, end)]
            if not amounts:
                continue
            value = AGGREGATIONS.get(aggregation, sum)(amounts)
            players.append({"playerId": puid, "value": value})
        players.sort(key=lambda player: player["value"], reverse=aggregation != "MIN")
        return web.json_response({"spec": spec, "players": players})

    async def set_stat_definitions(request):
        deployment = request.match_info["deployment"]
        given = await request.json()
        state.stat_definitions[deployment] = {entry["name"]: str(entry.get("aggregation", "SUM")).upper()
                                              for entry in given}
        return web.json_response({"count": len(state.stat_definitions[deployment])})

    async def set_leaderboards(request):
        state.leaderboards[request.match_info["deployment"]] = await request.json()
        return web.json_response({"count": len(state.leaderboards[request.match_info["deployment"]])})

    state.stats_ingest_handlers.append(ingest)
    state.stats_query_handlers.append(bulk_stats)
    app.router.add_get(STATS + "/v1/{deployment}/stats/{puid:[^/]*}", player_stats, name="stats-player")
    app.router.add_get(STATS + "/v2/{deployment}/definitions/achievements", definitions,
                       name="achievements-definitions")
    app.router.add_get(STATS + "/v1/{deployment}/achievements/{puid:[^/]*}", player_achievements,
                       name="achievements-player")
    app.router.add_post(STATS + "/v1/{deployment}/achievements/{puid:[^/]*}/unlock", unlock,
                        name="achievements-unlock")
    app.router.add_get(LEADERBOARDS + "/v1/{deployment}/definitions/leaderboards", leaderboard_definitions,
                       name="leaderboards-definitions")
    app.router.add_get(LEADERBOARDS + "/v1/{deployment}/leaderboards/{leaderboardName:[^/]*}", leaderboard_state,
                       name="leaderboards-state")
    app.router.add_put("/control/achievements/{deployment}", set_achievements, name="control-achievements")
    app.router.add_put("/control/leaderboards/{deployment}", set_leaderboards, name="control-leaderboards")
    app.router.add_put("/control/stats/{deployment}", set_stat_definitions, name="control-stats")
    state.service_prefixes["StatsAchievements"] = STATS
    state.service_prefixes["Leaderboards"] = LEADERBOARDS
    return ["StatsAchievements", "Leaderboards"]
