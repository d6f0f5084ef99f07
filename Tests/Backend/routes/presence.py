"""The presence service under /presence: PATCH /v1/{ns}/{accountId}/presence/{connectionId} stores the namespace's
presence for the connection and answers the account's document under "own"; DELETE withdraws it. Both serve only
the bearer's own account and one of its live push connections. After every change the account's friends' push
connections get "presence.v1.UPDATE" with the document. GET /control/presence/{accountId} shows a document as
another instance would see it pushed. A push connection that subscribes gets, after its "connected" message, the
current document of each friend whose presence is set on a live connection: a player who logs in later sees what
its friends set before."""
import json
import uuid

from aiohttp import web

from routes import accounts as shared

PREFIX = "/presence"


def document(state, account):
    namespaces = state.presence.get(account, {})
    per_ns = []
    for ns, entry in namespaces.items():
        record = {"ns": ns, "status": entry["status"],
                  "conns": [{"id": conn, "props": props} for conn, props in entry["conns"].items()]}
        for key in ("productId", "appId", "activity", "props"):
            if entry.get(key) is not None:
                record[key] = entry[key]
        per_ns.append(record)
    status = per_ns[-1]["status"] if per_ns else "offline"
    return {"accountId": account, "status": status, "perNs": per_ns}


def refusal(code, message, numeric, status):
    return web.json_response({"errorCode": code, "errorMessage": message, "numericErrorCode": numeric},
                             status=status)


def setup(app, state):
    state.presence = {}  # account -> ns -> {"status", "activity", "props", "conns": {id: props}}
    # The catalogue's wire tests send no token: {"action": "anonymous"} lets requests without one write any account.
    state.presence_anonymous = False
    store = shared.get(state)

    def clear():
        state.presence = {}
        state.presence_anonymous = False
    state.clear_hooks.append(clear)

    def push_sessions(account):
        push = getattr(state, "push", None)
        if not push:
            return []
        return [s for s in push["sessions"] if s.kind == "push" and s.owner == account]

    def checked(request):
        """(ns, account, connection) when the bearer owns the path's account and connection; else the error."""
        ns, account, conn = (request.match_info[key] for key in ("ns", "accountId", "connectionId"))
        header = request.headers.get("Authorization", "")
        if state.presence_anonymous and not header:
            return (ns, account, conn, None), None
        record = store.take(header[len("Bearer "):], "oauth_access") if header.startswith("Bearer ") else None
        if record is None or record.get("account_id") is None:
            return None, shared.bad_token()
        if record["account_id"] != account:
            return None, refusal("errors.com.vaverazid.common.missing_permission",
                                 "Only the account's own presence can be set", 1023, 403)
        if conn not in {s.connection_id for s in push_sessions(account) if s.connection_id}:
            return None, refusal("errors.com.vaverazid.presence.connection_not_found",
                                 "No such live connection of the account", 18007, 404)
        return (ns, account, conn, record), None

    def friends_of(account):
        graph = getattr(state, "friend_graph", None)
        return list(graph.friends.get(account, {})) if graph else []

    def update_envelope(account):
        return json.dumps({"correlationId": uuid.uuid4().hex, "connectionId": uuid.uuid4().hex,
                           "type": "presence.v1.UPDATE", "timestamp": 1700000000000,
                           "payload": document(state, account)})

    async def tell_friends(account):
        envelope = update_envelope(account)
        for friend in friends_of(account):
            for session in push_sessions(friend):
                for destination in set(session.subscriptions.values()):
                    await session.message(destination, envelope)

    async def tell_subscriber(session, destination):
        """Each friend's presence, to a push connection that has just subscribed."""
        for friend in friends_of(session.owner):
            live = {other.connection_id for other in push_sessions(friend) if other.connection_id}
            if any(live & set(entry["conns"]) for entry in state.presence.get(friend, {}).values()):
                await session.message(destination, update_envelope(friend))
    state.presence_for_subscriber = tell_subscriber

    async def patch(request):
        given, refused = checked(request)
        if refused is not None:
            return refused
        ns, account, conn, _ = given
        try:
            update = json.loads(await request.text())
        except ValueError:
            update = None
        if not isinstance(update, dict) or not isinstance(update.get("conn"), dict):
            return refusal("errors.com.vaverazid.common.json_parse_error", "Bad presence update", 1020, 400)
        entry = state.presence.setdefault(account, {}).setdefault(ns, {"status": "online", "conns": {}})
        for key in ("status", "activity", "props"):
            if key in update:
                entry[key] = update[key]
        entry["conns"][conn] = update["conn"].get("props", {})
        await tell_friends(account)
        return web.json_response({"own": document(state, account)})

    async def delete(request):
        given, refused = checked(request)
        if refused is not None:
            return refused
        ns, account, conn, _ = given
        namespaces = state.presence.get(account, {})
        entry = namespaces.get(ns)
        if entry is not None:
            entry["conns"].pop(conn, None)
            if not entry["conns"]:
                del namespaces[ns]
        await tell_friends(account)
        return web.json_response({"own": document(state, account)})

    async def control(request):
        given = json.loads(await request.text() or "{}")
        if given.get("action") == "anonymous":
            state.presence_anonymous = True
            return web.json_response({})
        return web.json_response({"error": "unknown action"}, status=400)

    async def show(request):
        return web.json_response(document(state, request.match_info["accountId"]))

    path = PREFIX + "/v1/{ns}/{accountId}/presence/{connectionId}"
    app.router.add_patch(path, patch, name="presence-set")
    app.router.add_delete(path, delete, name="presence-unset")
    app.router.add_get("/control/presence/{accountId}", show, name="control-presence")
    app.router.add_post("/control/presence", control, name="control-presence-switch")
    state.service_prefixes["Presence"] = PREFIX
    return ["Presence"]
