"""The friends service under /friend: GET /v1/{accountId} (the summary) and GET /v1/{accountId}/blocklist, over a
friend graph in memory. POST /control/friends changes the graph ("friend", "unfriend", "invite", "block",
"unblock", "settings") so that two SDK instances see each other."""
import datetime

from aiohttp import web

PREFIX = "/friend"


def now_text():
    return datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%S.%f")[:-3] + "Z"


class Graph:
    def __init__(self):
        self.friends = {}    # account -> {other: {"created", "favorite", "nickname"}}
        self.invites = {}    # (from, to) -> created
        self.blocks = {}     # account -> [other, ...] in the order blocked
        self.settings = {}   # account -> "ALL" | "NONE" | "FRIEND_OF_FRIEND"

    def befriend(self, a, b):
        created = now_text()
        self.friends.setdefault(a, {})[b] = {"created": created, "favorite": False, "nickname": None}
        self.friends.setdefault(b, {})[a] = {"created": created, "favorite": False, "nickname": None}
        self.invites.pop((a, b), None)
        self.invites.pop((b, a), None)

    def unfriend(self, a, b):
        self.friends.get(a, {}).pop(b, None)
        self.friends.get(b, {}).pop(a, None)

    def block(self, a, b):
        self.unfriend(a, b)
        listed = self.blocks.setdefault(a, [])
        if b not in listed:
            listed.append(b)

    def summary(self, account):
        friends = [{"accountId": other, "nickname": entry["nickname"], "created": entry["created"],
                    "favorite": entry["favorite"]} for other, entry in self.friends.get(account, {}).items()]
        incoming = [{"accountId": a, "created": c} for (a, b), c in self.invites.items() if b == account]
        outgoing = [{"accountId": b, "created": c} for (a, b), c in self.invites.items() if a == account]
        return {"friends": friends, "incoming": incoming, "outgoing": outgoing,
                "blockList": self.block_list(account),
                "settings": {"privacy": {"receiveInvites": self.settings.get(account, "ALL")}}}

    def block_list(self, account):
        return [{"accountId": other} for other in self.blocks.get(account, [])]


def setup(app, state):
    state.friend_graph = Graph()

    async def summary(request):
        return web.json_response(state.friend_graph.summary(request.match_info["accountId"]))

    async def block_list(request):
        return web.json_response(state.friend_graph.block_list(request.match_info["accountId"]))

    async def control(request):
        given = await request.json()
        graph = state.friend_graph
        action, a, b = given.get("action"), given.get("a", ""), given.get("b", "")
        if action == "friend":
            graph.befriend(a, b)
        elif action == "unfriend":
            graph.unfriend(a, b)
        elif action == "invite":
            graph.invites[(a, b)] = now_text()
        elif action == "block":
            graph.block(a, b)
        elif action == "unblock":
            if b in graph.blocks.get(a, []):
                graph.blocks[a].remove(b)
        elif action == "settings":
            graph.settings[a] = given.get("receiveInvites", "ALL")
        else:
            return web.json_response({"error": "unknown action"}, status=400)
        return web.json_response(graph.summary(a))

    app.router.add_get(PREFIX + "/v1/{accountId}", summary, name="friend-summary")
    app.router.add_get(PREFIX + "/v1/{accountId}/blocklist", block_list, name="friend-blocklist")
    app.router.add_post("/control/friends", control, name="control-friends")
    state.service_prefixes["Friend"] = PREFIX
    return ["Friend"]
