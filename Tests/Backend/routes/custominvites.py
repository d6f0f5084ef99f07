"""The custom-invites service under /custominvites. POST /v1/{deployment}/custominvite with {"toPuid", "version",
"inviteId", "payload"} answers 204 and pushes to every messaging channel of "toPuid" a trusted
"com.vaverazid.p2p.custominvite" message {"version": 1, "inviteId", "payloadString"} whose "from" is the product user
of the request's token, never taken from the body. POST /v1/{deployment}/signals with {"from", "to", "signalType",
"additionalInfo"} refuses a "from" other than the token's product user (403) and pushes a trusted
"com.vaverazid.notifications.signal" message {"intention": signalType, "additionalInfo"}. Without a product-user
token: 401; an unknown target: 404. POST /control/custominvites {"fail": {puid: status}} fails the chosen targets;
GET /control/custominvites lists what was delivered."""
import json

from aiohttp import web

from routes import accounts as shared
from routes.push import push_to_channels

PREFIX = "/custominvites"
COMMON = "errors.com.vaverazid.common."


def error(status, code, message):
    return web.json_response({"errorCode": code, "errorMessage": message}, status=status)


def setup(app, state):
    state.custom_invites = {"invites": [], "signals": [], "fail": {}}

    def clear():
        state.custom_invites.update({"invites": [], "signals": [], "fail": {}})

    state.clear_hooks.append(clear)

    def caller(request):
        """The product user of the request's token, or None."""
        header = request.headers.get("Authorization", "")
        if not header.startswith("Bearer "):
            return None
        record = shared.get(state).take(header[len("Bearer "):], "tav_access")
        return record.get("product_user_id") if record else None

    def known(puid):
        store = shared.get(state)
        return bool(puid) and (puid in store.product_users or
                               any(r.get("product_user_id") == puid for r in store.tokens.values()))

    async def push(puid, body):
        return await push_to_channels(state, puid, body)

    async def read(request):
        sender = caller(request)
        if sender is None:
            return None, None, error(401, COMMON + "authentication.token_verification_failed", "Product user token wanted")
        try:
            body = json.loads(await request.text())
        except ValueError:
            body = None
        if not isinstance(body, dict):
            return None, None, error(400, COMMON + "json_parse_error", "Body is not a JSON object")
        return sender, body, None

    def refused(target):
        if not known(target):
            return error(404, "errors.com.vaverazid.custominvites.user_not_found", "Unknown target")
        status = state.custom_invites["fail"].get(target)
        if status:
            return error(int(status), COMMON + "server_error", "Target failed on request")
        return None

    async def invite(request):
        sender, body, failed = await read(request)
        if failed is not None:
            return failed
        target = body.get("toPuid")
        if not isinstance(target, str) or not isinstance(body.get("inviteId"), str) or \
                not isinstance(body.get("payload"), str) or body.get("version") != 1:
            return error(400, COMMON + "invalid_parameter", "toPuid, version 1, inviteId and payload wanted")
        failed = refused(target)
        if failed is not None:
            return failed
        state.custom_invites["invites"].append({"deployment": request.match_info["deployment"], "from": sender,
                                                "body": body})
        await push(target, {"from": sender, "to": target, "type": "com.vaverazid.p2p.custominvite",
                            "payload": {"version": 1, "inviteId": body["inviteId"],
                                        "payloadString": body["payload"]}})
        return web.Response(status=204)

    async def signal(request):
        sender, body, failed = await read(request)
        if failed is not None:
            return failed
        if body.get("from") != sender:
            return error(403, COMMON + "insufficient_privileges", "A signal names its own sender")
        target = body.get("to")
        if not isinstance(target, str) or not isinstance(body.get("signalType"), str) or \
                not isinstance(body.get("additionalInfo"), dict):
            return error(400, COMMON + "invalid_parameter", "to, signalType and additionalInfo wanted")
        failed = refused(target)
        if failed is not None:
            return failed
        state.custom_invites["signals"].append({"deployment": request.match_info["deployment"], "body": body})
        await push(target, {"from": sender, "to": target, "type": "com.vaverazid.notifications.signal",
                            "payload": {"intention": body["signalType"], "additionalInfo": body["additionalInfo"]}})
        return web.Response(status=204)

    async def listing(request):
        return web.json_response(state.custom_invites)

    async def control(request):
        given = await request.json()
        if "fail" in given:
            state.custom_invites["fail"] = dict(given["fail"] or {})
        return web.json_response({})

    app.router.add_post(PREFIX + "/v1/{deployment}/custominvite", invite, name="custominvite")
    app.router.add_post(PREFIX + "/v1/{deployment}/signals", signal, name="custominvite-signals")
    app.router.add_get("/control/custominvites", listing, name="control-custominvites")
    app.router.add_post("/control/custominvites", control, name="control-custominvites-set")
    state.service_prefixes["CustomInvites"] = PREFIX
    return ["CustomInvites"]
