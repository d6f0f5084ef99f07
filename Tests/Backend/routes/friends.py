"""The friends service under /friend: GET /v1/{accountId} (the summary) and GET /v1/{accountId}/blocklist, over a
friend graph in memory, each serving only the bearer's own account. POST /control/friends changes the graph for
two accounts a and b ("invite", "accept", "reject", "remove", "rename", "block", "unblock", and the older "friend",
"unfriend", "settings") and pushes the matching "friends.v1." envelopes to every push connection of each; with
"silent" nothing is pushed (the graph changes behind the players' backs), with "when": "connected" the action waits until both accounts have a subscribed push connection."""
import asyncio
import datetime
import json
import uuid

from aiohttp import web

from routes import accounts as shared
from routes import kept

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

    def friend_record(self, account, other):
        entry = self.friends[account][other]
        return {"accountId": other, "nickname": entry["nickname"], "created": entry["created"],
                "favorite": entry["favorite"]}

    def summary(self, account):
        friends = [self.friend_record(account, other) for other in self.friends.get(account, {})]
        incoming = [{"accountId": a, "created": c} for (a, b), c in self.invites.items() if b == account]
        outgoing = [{"accountId": b, "created": c} for (a, b), c in self.invites.items() if a == account]
        return {"friends": friends, "incoming": incoming, "outgoing": outgoing,
                "blockList": self.block_list(account),
                "settings": {"privacy": {"receiveInvites": self.settings.get(account, "ALL")}}}

    def block_list(self, account):
        return [{"accountId": other} for other in self.blocks.get(account, [])]


def setup(app, state):
    state.friend_graph = Graph()
    store = shared.get(state)
    # Actions waiting for both of their accounts' push connections.
    state.friend_pending = []
    # The catalogue's wire tests send no token: {"action": "anonymous"} lets requests without one read any account.
    state.friend_anonymous = False

    def clear():
        state.friend_graph = Graph()
        state.friend_pending.clear()
        state.friend_anonymous = False
    state.clear_hooks.append(clear)

    # A restart keeps the graph: friends, invites, blocks and settings.
    def dump():
        graph = state.friend_graph
        return {"friends": graph.friends, "invites": kept.rows(graph.invites), "blocks": graph.blocks,
                "settings": graph.settings}

    def load(given):
        graph = Graph()
        graph.friends, graph.blocks, graph.settings = given["friends"], given["blocks"], given["settings"]
        kept.replace(graph.invites, given["invites"])
        state.friend_graph = graph
    state.keep("friends", dump, load)

    def own_account(request):
        """The path's account when the bearer is that account's access token; else the error response."""
        if state.friend_anonymous and "Authorization" not in request.headers:
            return request.match_info["accountId"], None
        record = store.bearer(request)
        if record is None or record.get("kind") != "oauth_access" or record.get("account_id") is None:
            return None, shared.bad_token()
        if record["account_id"] != request.match_info["accountId"]:
            return None, web.json_response({"errorCode": "errors.com.vaverazid.common.missing_permission",
                                            "errorMessage": "Only the account's own friends can be read",
                                            "numericErrorCode": 1023}, status=403)
        return record["account_id"], None

    async def summary(request):
        account, refused = own_account(request)
        if refused is not None:
            return refused
        return web.json_response(state.friend_graph.summary(account))

    async def block_list(request):
        account, refused = own_account(request)
        if refused is not None:
            return refused
        return web.json_response(state.friend_graph.block_list(account))

    def push_sessions(account):
        push = getattr(state, "push", None)
        if not push:
            return []
        return [s for s in push["sessions"] if s.kind == "push" and s.owner == account and s.subscriptions]

    async def send(account, kind, payload, silent=False):
        if silent:
            return
        envelope = json.dumps({"correlationId": uuid.uuid4().hex, "connectionId": uuid.uuid4().hex,
                               "type": "friends.v1." + kind, "timestamp": 1700000000000, "payload": payload})
        for session in push_sessions(account):
            for destination in set(session.subscriptions.values()):
                await session.message(destination, envelope)

    async def apply(action, a, b, given):
        graph = state.friend_graph
        quiet = bool(given.get("silent"))

        async def send_unless_silent(account, kind, payload):
            await send(account, kind, payload, quiet)
        if action == "invite":
            created = now_text()
            graph.invites[(a, b)] = created
            await send_unless_silent(a, "FRIEND_INVITE_ENTRY_ADDED", {"accountId": b, "created": created, "direction": "OUTGOING"})
            await send_unless_silent(b, "FRIEND_INVITE_ENTRY_ADDED", {"accountId": a, "created": created, "direction": "INCOMING"})
        elif action in ("accept", "friend"):
            # b accepts a's invite (or the two simply become friends).
            graph.befriend(a, b)
            await send_unless_silent(a, "FRIEND_ENTRY_ADDED", graph.friend_record(a, b))
            await send_unless_silent(b, "FRIEND_ENTRY_ADDED", graph.friend_record(b, a))
        elif action == "reject":
            # b rejects a's invite.
            graph.invites.pop((a, b), None)
            await send_unless_silent(a, "FRIEND_INVITE_ENTRY_REMOVED", {"accountId": b, "direction": "OUTGOING"})
            await send_unless_silent(b, "FRIEND_INVITE_ENTRY_REMOVED", {"accountId": a, "direction": "INCOMING"})
        elif action in ("remove", "unfriend"):
            graph.unfriend(a, b)
            await send_unless_silent(a, "FRIEND_ENTRY_REMOVED", {"accountId": b})
            await send_unless_silent(b, "FRIEND_ENTRY_REMOVED", {"accountId": a})
        elif action == "rename":
            # a gives b a nickname (null clears it).
            if b not in graph.friends.get(a, {}):
                return False
            graph.friends[a][b]["nickname"] = given.get("nickname")
            await send_unless_silent(a, "FRIEND_ENTRY_UPDATED", graph.friend_record(a, b))
        elif action == "block":
            was_friend = b in graph.friends.get(a, {})
            graph.block(a, b)
            if was_friend:
                await send_unless_silent(a, "FRIEND_ENTRY_REMOVED", {"accountId": b})
                await send_unless_silent(b, "FRIEND_ENTRY_REMOVED", {"accountId": a})
            await send_unless_silent(a, "BLOCK_LIST_ENTRY_ADDED", {"accountId": b})
        elif action == "unblock":
            if b in graph.blocks.get(a, []):
                graph.blocks[a].remove(b)
            await send_unless_silent(a, "BLOCK_LIST_ENTRY_REMOVED", {"accountId": b})
        elif action == "settings":
            graph.settings[a] = given.get("receiveInvites", "ALL")
        else:
            return False
        return True

    async def run_pending():
        while True:
            await asyncio.sleep(0.05)
            for item in list(state.friend_pending):
                if push_sessions(item["a"]) and push_sessions(item["b"]):
                    state.friend_pending.remove(item)
                    if item.get("delay"):
                        await asyncio.sleep(float(item["delay"]))
                    await apply(item["action"], item["a"], item["b"], item)

    async def start_pending(app_):
        app_["friend_pending_task"] = asyncio.get_event_loop().create_task(run_pending())

    async def stop_pending(app_):
        app_["friend_pending_task"].cancel()

    async def control(request):
        given = await request.json()
        action, a, b = given.get("action"), given.get("a", ""), given.get("b", "")
        if action == "anonymous":
            state.friend_anonymous = True
            return web.json_response({})
        if given.get("when") == "connected":
            state.friend_pending.append(given)
            return web.json_response({"scheduled": True})
        if not await apply(action, a, b, given):
            return web.json_response({"error": "unknown action"}, status=400)
        return web.json_response(state.friend_graph.summary(a))

    app.on_startup.append(start_pending)
    app.on_cleanup.append(stop_pending)
    app.router.add_get(PREFIX + "/v1/{accountId}", summary, name="friend-summary")
    app.router.add_get(PREFIX + "/v1/{accountId}/blocklist", block_list, name="friend-blocklist")
    app.router.add_post("/control/friends", control, name="control-friends")
    state.service_prefixes["Friend"] = PREFIX
    state.service_prefixes["FriendVellId"] = PREFIX
    return ["Friend", "FriendVellId"]
