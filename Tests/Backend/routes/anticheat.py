"""The anti-cheat service ("AntiCheat"): client messages relayed one at a time (the answer is octet bytes with the
"X-Session-ID" and "X-Tav-Pyx-Cookie" headers) or in a batch, and the game status. A client's messages wait in
memory for the next batch, whose answer carries them, so a client and a server instance meet."""
import hashlib
import json

from aiohttp import web

OCTETS = "application/octet-stream"


def error(status, code, message, numeric):
    return web.Response(status=status, content_type="application/json",
                        text=json.dumps({"errorCode": code, "errorMessage": message, "numericErrorCode": numeric}))


def setup(app, state):
    state.anticheat_pending = []
    state.anticheat_to_clients = []
    state.anticheat_server_kick = False

    async def client_message(request):
        for name in ("playerName", "playerFlags", "sessionId"):
            if name not in request.query:
                return error(400, "errors.com.vaverazid.common.invalid_parameter", "%s is required" % name, 1001)
        try:
            int(request.query["playerFlags"])
        except ValueError:
            return error(400, "errors.com.vaverazid.common.invalid_parameter", "playerFlags is not a number", 1001)
        if request.headers.get("Content-Type") != OCTETS:
            return error(415, "errors.com.vaverazid.common.unsupported_media_type", "octet-stream expected", 1006)
        body = await request.read()
        session = request.query["sessionId"]
        state.anticheat_pending.append(body)
        answer = b"".join(state.anticheat_to_clients)
        state.anticheat_to_clients = []
        cookie = hashlib.sha256((session + request.headers.get("x-tav-pyx-cookie", "")).encode()).hexdigest()[:16]
        return web.Response(status=200, body=answer, content_type=OCTETS,
                            headers={"X-Session-ID": "session-" + session, "X-Tav-Pyx-Cookie": cookie})

    async def client_message_batch(request):
        if request.headers.get("Content-Type") != OCTETS:
            return error(415, "errors.com.vaverazid.common.unsupported_media_type", "octet-stream expected", 1006)
        body = await request.read()
        if body:
            state.anticheat_to_clients.append(body)
        answer = b"".join(state.anticheat_pending)
        state.anticheat_pending = []
        return web.Response(status=200, body=answer, content_type=OCTETS)

    async def game_status(request):
        return web.json_response({"serverKick": state.anticheat_server_kick})

    async def set_status(request):
        state.anticheat_server_kick = bool((await request.json()).get("serverKick"))
        return web.json_response({})

    app.router.add_post("/v6/games/client/message/", client_message, name="anticheat-message")
    app.router.add_post("/v7/games/client/message/", client_message_batch, name="anticheat-batch")
    app.router.add_get("/v6/service/status/", game_status, name="anticheat-status")
    app.router.add_put("/control/anticheat/status", set_status, name="control-anticheat-status")
    return ["AntiCheat"]
