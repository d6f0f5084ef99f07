"""The custom-invites service under /custominvites: POST /v1/{deployment}/custominvite and /v1/{deployment}/signals.
Each invite and signal is recorded (deployment, sender's Authorization, body) for the push messaging side to relay;
GET /control/custominvites lists them."""
import json

from aiohttp import web

PREFIX = "/custominvites"


def setup(app, state):
    state.custom_invites = {"invites": [], "signals": []}

    def recorder(kind):
        async def handle(request):
            text = await request.text()
            try:
                body = json.loads(text)
            except ValueError:
                return web.json_response({"errorCode": "errors.com.vaverazid.common.json_parse_error",
                                          "errorMessage": "Body is not JSON", "numericErrorCode": 1020}, status=400)
            state.custom_invites[kind].append({"deployment": request.match_info["deployment"], "body": body,
                                               "authorization": request.headers.get("Authorization", "")})
            return web.Response(status=204)
        return handle

    async def listing(request):
        return web.json_response(state.custom_invites)

    app.router.add_post(PREFIX + "/v1/{deployment}/custominvite", recorder("invites"), name="custominvite")
    app.router.add_post(PREFIX + "/v1/{deployment}/signals", recorder("signals"), name="custominvite-signals")
    app.router.add_get("/control/custominvites", listing, name="control-custominvites")
    state.service_prefixes["CustomInvites"] = PREFIX
    return ["CustomInvites"]
