"""The developer authentication tool on a plain-HTTP loopback listener of its own: GET /<name>/exchange_code answers
an exchange code for the account a credential name was given with POST /control/devtool {"name", "accountId"},
which also answers the listener's port. A name nobody registered is not found."""
from aiohttp import web

from routes import accounts as shared


def setup(app, state):
    state.devtool_credentials = {}
    state.devtool_port = None
    state.clear_hooks.append(state.devtool_credentials.clear)

    async def control(request):
        given = await request.json()
        state.devtool_credentials[given["name"]] = given.get("accountId")
        return web.json_response({"port": state.devtool_port})

    app.router.add_post("/control/devtool", control, name="control-devtool")
    return []


def setup_tool(tool_app, state):
    store = shared.get(state)

    async def exchange_code(request):
        account_id = state.devtool_credentials.get(request.match_info["name"])
        if account_id is None:
            return shared.error(404, "errors.com.vaverazid.account.account_not_found", "No such credential", 18007)
        return web.json_response({"exchange_code": store.issue("exchange_code", 300, account_id=account_id)})

    tool_app.router.add_get("/{name}/exchange_code", exchange_code, name="devtool-exchange-code")
