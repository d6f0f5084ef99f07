"""The presence service under /presence: PATCH /v1/{ns}/{accountId}/presence/{connectionId} stores the namespace's
presence for the connection and answers the account's document under "own"; DELETE withdraws it. GET
/control/presence/{accountId} shows a document as another instance would see it pushed."""
import json

from aiohttp import web

PREFIX = "/presence"


def document(state, account):
    namespaces = state.presence.get(account, {})
    per_ns = []
    for ns, entry in namespaces.items():
        record = {"ns": ns, "status": entry["status"],
                  "conns": [{"id": conn, "props": props} for conn, props in entry["conns"].items()]}
        for key in ("activity", "props"):
            if entry.get(key) is not None:
                record[key] = entry[key]
        per_ns.append(record)
    status = per_ns[-1]["status"] if per_ns else "offline"
    return {"accountId": account, "status": status, "perNs": per_ns}


def setup(app, state):
    state.presence = {}  # account -> ns -> {"status", "activity", "props", "conns": {id: props}}

    async def patch(request):
        ns, account, conn = (request.match_info[key] for key in ("ns", "accountId", "connectionId"))
        try:
            update = json.loads(await request.text())
        except ValueError:
            update = None
        if not isinstance(update, dict) or not isinstance(update.get("conn"), dict):
            return web.json_response({"errorCode": "errors.com.vaverazid.common.json_parse_error",
                                      "errorMessage": "Bad presence update", "numericErrorCode": 1020}, status=400)
        entry = state.presence.setdefault(account, {}).setdefault(ns, {"status": "online", "conns": {}})
        for key in ("status", "activity", "props"):
            if key in update:
                entry[key] = update[key]
        entry["conns"][conn] = update["conn"].get("props", {})
        return web.json_response({"own": document(state, account)})

    async def delete(request):
        ns, account, conn = (request.match_info[key] for key in ("ns", "accountId", "connectionId"))
        namespaces = state.presence.get(account, {})
        entry = namespaces.get(ns)
        if entry is not None:
            entry["conns"].pop(conn, None)
            if not entry["conns"]:
                del namespaces[ns]
        return web.json_response({"own": document(state, account)})

    async def show(request):
        return web.json_response(document(state, request.match_info["accountId"]))

    path = PREFIX + "/v1/{ns}/{accountId}/presence/{connectionId}"
    app.router.add_patch(path, patch, name="presence-set")
    app.router.add_delete(path, delete, name="presence-unset")
    app.router.add_get("/control/presence/{accountId}", show, name="control-presence")
    state.service_prefixes["Presence"] = PREFIX
    return ["Presence"]
