"""The SDK configuration service: GET /v1/default (Basic client credentials) and GET /v1/product/{productId}
(a Connect client token from the TAVAuth service as Bearer, "If-None-Match" against the product document's watermark)."""
import base64
import json
import time

from aiohttp import web

from routes import accounts as shared


def error_body(code, message, numeric):
    return json.dumps({"errorCode": code, "errorMessage": message, "numericErrorCode": numeric})


def document(state, client, watermark):
    # Sections route modules hand out (a test's own client sections take precedence).
    extras = {}
    for section in getattr(state, "client_sections", []):
        extras.update(section())
    client = {**extras, **client}
    services = {name + "Service": {"BaseUrl": state.base_url + state.service_prefixes.get(name, "")}
                for name in state.served}
    return {"client": client, "services": services, "watermark": watermark}


def setup(app, state):
    store = shared.get(state)
    state.platform_client = {"SDKConfigClient": {"Source": "platform", "PlatformOnly": "yes"}}
    state.product_client = {"SDKConfigClient": {"Source": "product"}}
    state.product_services = None
    state.watermark = 1

    async def platform_config(request):
        expected = "Basic " + base64.b64encode(
            ("%s:%s" % (state.args.client_id, state.args.client_secret)).encode()).decode()
        if request.headers.get("Authorization") != expected:
            return web.Response(status=401, content_type="application/json",
                                text=error_body("errors.com.vaverazid.common.authentication.authentication_failed",
                                                "Invalid client credentials", 1032))
        return web.json_response(document(state, state.platform_client, 0))

    async def product_config(request):
        client = store.bearer(request)
        if (client is None or client["kind"] != "tav_access" or not client.get("client") or not client["active"]
                or client["expires"] < time.time()):
            return web.Response(status=401, content_type="application/json",
                                text=error_body("errors.com.vaverazid.common.authentication.token_verification_failed",
                                                "Invalid client token", 1014))
        if request.headers.get("If-None-Match") == str(state.watermark):
            return web.Response(status=304)
        body = document(state, state.product_client, state.watermark)
        if state.product_services is not None:
            body["services"].update(state.product_services)
        return web.json_response(body)

    async def replace_product(request):
        given = await request.json()
        state.product_client = given.get("client", {})
        state.product_services = given.get("services")
        state.watermark += 1
        return web.json_response({"watermark": state.watermark})

    app.router.add_get("/v1/default", platform_config, name="platform")
    app.router.add_get("/v1/product/{productId}", product_config, name="product")
    app.router.add_put("/control/product-document", replace_product, name="control-product")
    return ["SDKConfig"]
