"""P2P test controls: the relay credentials' lifetime and signing secret (shared with the run's TURN server), and
product-user access tokens that the auth routes accept."""
from aiohttp import web

from routes import accounts as shared


def setup(app, state):
    store = shared.get(state)
    state.turn_ttl = None
    state.turn_secret = None

    def reset():
        state.turn_ttl = None
        state.turn_secret = None

    state.clear_hooks.append(reset)

    async def turn(request):
        given = await request.json()
        if "ttl" in given:
            state.turn_ttl = given["ttl"]
        if "secret" in given:
            state.turn_secret = given["secret"]
        return web.json_response({})

    async def product_user_token(request):
        given = await request.json()
        token = store.issue("tav_access", int(given.get("seconds", 3600)), product_user_id=given["product_user_id"])
        return web.json_response({"access_token": token})

    app.router.add_post("/control/p2p/turn", turn, name="control-p2p-turn")
    app.router.add_post("/control/p2p/product-user-token", product_user_token, name="control-p2p-token")
    return []
