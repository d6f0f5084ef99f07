"""The progression snapshot service under /progression: POST /v1/{deployment}/snapshots/{puid} stores the body (a
JSON array of {"key","value"} string objects) as that product user's one snapshot, DELETE removes it. Both answer
204. GET /control/snapshots lists what is stored by deployment and product user."""
import json

from aiohttp import web

from routes import kept

PREFIX = "/progression"


def setup(app, state):
    # (deployment, puid) -> list of [key, value], in the order sent; a restart keeps them.
    state.snapshots = {}
    state.keep("snapshots", lambda: kept.rows(state.snapshots),
               lambda given: kept.replace(state.snapshots, given))

    def bad(code, message):
        return web.json_response({"errorCode": "errors.com.vaverazid.common." + code, "errorMessage": message},
                                 status=400)

    async def post(request):
        try:
            body = json.loads(await request.text())
        except ValueError:
            return web.json_response({"errorCode": "errors.com.vaverazid.common.json_parse_error",
                                      "errorMessage": "Body is not JSON", "numericErrorCode": 1020}, status=400)
        if not isinstance(body, list) or not all(
                isinstance(entry, dict) and list(entry) == ["key", "value"]
                and all(isinstance(entry[name], str) for name in entry) for entry in body):
            return bad("invalid_parameter", "An array of key and value texts wanted")
        puid = request.match_info.get("puid", "")
        if not puid:
            return bad("invalid_product_user_id", "puid wanted")
        key = (request.match_info["deployment"], puid)
        state.snapshots[key] = [[entry["key"], entry["value"]] for entry in body]
        return web.Response(status=204)

    async def delete(request):
        state.snapshots.pop((request.match_info["deployment"], request.match_info["puid"]), None)
        return web.Response(status=204)

    async def listing(request):
        listed = {}
        for (deployment, puid), entries in state.snapshots.items():
            listed.setdefault(deployment, {})[puid] = entries
        return web.json_response(listed)

    # The empty last segment reaches the POST handler, which refuses it.
    app.router.add_post(PREFIX + "/v1/{deployment}/snapshots/{puid:[^/]*}", post, name="progression-post")
    app.router.add_delete(PREFIX + "/v1/{deployment}/snapshots/{puid}", delete, name="progression-delete")
    app.router.add_get("/control/snapshots", listing, name="control-snapshots")
    state.service_prefixes["ProgressionSnapshot"] = PREFIX
    return ["ProgressionSnapshot"]
