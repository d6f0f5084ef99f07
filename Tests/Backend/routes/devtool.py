"""The developer authentication tool on a plain-HTTP loopback listener of its own: GET /<name>/exchange_code answers
an exchange code for the account a credential name was given with POST /control/devtool {"name", "accountId"},
which also answers the listener's port. A name nobody registered is not found.

The desktop cross-play service's login page on another plain loopback listener: GET /api/auth/login answers
{"exchangeCode"} for the account set with POST /control/desktop {"accountId"} (which answers the port), bound to
the request's S256 code challenge (to a browser, a page that hands the code to the "auth" object's completeLogin); GET /api/auth/login/cancel answers {}. GET /control/desktop lists both kinds of
request ("logins", "cancels") with their query items."""
from aiohttp import web

from routes import accounts as shared
from routes import overlaypages


def setup(app, state):
    state.devtool_credentials = {}
    state.devtool_port = None
    state.clear_hooks.append(state.devtool_credentials.clear)

    async def control(request):
        given = await request.json()
        state.devtool_credentials[given["name"]] = given.get("accountId")
        return web.json_response({"port": state.devtool_port})

    app.router.add_post("/control/devtool", control, name="control-devtool")
    setup_desktop_control(app, state)
    return []


def setup_tool(tool_app, state):
    store = shared.get(state)

    async def exchange_code(request):
        account_id = state.devtool_credentials.get(request.match_info["name"])
        if account_id is None:
            return shared.error(404, "errors.com.vaverazid.account.account_not_found", "No such credential", 18007)
        return web.json_response({"exchange_code": store.issue("exchange_code", 300, account_id=account_id)})

    tool_app.router.add_get("/{name}/exchange_code", exchange_code, name="devtool-exchange-code")


def setup_desktop_control(app, state):
    state.desktop_account = None
    state.desktop_port = None
    state.desktop_requests = {"logins": [], "cancels": []}

    def clear():
        state.desktop_account = None
        state.desktop_requests["logins"].clear()
        state.desktop_requests["cancels"].clear()

    state.clear_hooks.append(clear)

    async def control(request):
        given = await request.json()
        state.desktop_account = given.get("accountId")
        return web.json_response({"port": state.desktop_port})

    async def listing(request):
        return web.json_response(state.desktop_requests)

    app.router.add_post("/control/desktop", control, name="control-desktop")
    app.router.add_get("/control/desktop", listing, name="control-desktop-list")


def setup_desktop(service_app, state):
    store = shared.get(state)

    async def login_page(request):
        query = dict(request.query)
        query["_raw"] = request.rel_url.raw_query_string
        state.desktop_requests["logins"].append(query)
        if state.desktop_account is None or query.get("code_challenge_method") != "S256":
            return shared.error(400, "errors.com.vaverazid.common.oauth.invalid_request", "No account", 1013)
        code = store.issue("exchange_code", 300, account_id=state.desktop_account,
                           code_challenge=query.get("code_challenge", ""))
        if "text/html" in request.headers.get("Accept", ""):
            # A browser (the overlay's) gets the page that hands the code to the portal's "auth" object.
            return overlaypages.steps_page("Signed in", "auth",
                                           [{"call": "completeLogin", "args": [{"exchangeCode": code}]}])
        return web.json_response({"exchangeCode": code})

    async def cancel(request):
        state.desktop_requests["cancels"].append(dict(request.query))
        return web.json_response({})

    service_app.router.add_get("/api/auth/login", login_page, name="desktop-login")
    service_app.router.add_get("/api/auth/login/cancel", cancel, name="desktop-login-cancel")
