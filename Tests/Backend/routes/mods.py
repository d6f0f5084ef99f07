"""The mods service under /mods: POST /v1/graphql answers the GraphQL query of all mods of a sandbox, one page of
variables.MaxAvailableMods mods at variables.StartingPage, as data.Mod.sandbox.product.mods with
paging {total, count, start = page x count} and the page's elements. The request carries no credentials of its own
(the client sends only its default headers), so each sandbox sees only its own mods: variables.sandboxId picks them.

PUT /control/mods sets the mods: a JSON array for every sandbox, or {"sandboxId": id, "mods": [...]} for one.
PUT /control/mods/fault makes the answers malformed until the next clear: {"fault": "no-offer"} drops the first
element's "offerId", "wrong-kinds" answers "total" as text, "empty-pages" keeps the total but sends no elements past
page 0, "stuck" answers page 0 whatever was asked, "not-json" answers text that is not JSON."""
import json

from aiohttp import web

PREFIX = "/mods"
ANY_SANDBOX = "*"


def setup(app, state):
    # sandbox id (or "*") -> list of mod objects
    mods = {}
    fault = {"kind": None}

    def clear():
        mods.clear()
        fault["kind"] = None

    state.clear_hooks.append(clear)

    def bad_request(message):
        return web.json_response({"errorCode": "errors.com.vaverazid.common.invalid_parameter",
                                  "errorMessage": message, "numericErrorCode": 1001}, status=400)

    async def graphql(request):
        try:
            body = json.loads(await request.text())
        except ValueError:
            return bad_request("the body is not JSON")
        variables = body.get("variables") if isinstance(body, dict) else None
        if not isinstance(variables, dict) or not isinstance(body.get("query"), str):
            return bad_request("query and variables wanted")
        sandbox = variables.get("sandboxId")
        page = variables.get("StartingPage")
        count = variables.get("MaxAvailableMods")
        if not isinstance(sandbox, str) or not isinstance(page, int) or not isinstance(count, int) or count <= 0:
            return bad_request("sandboxId, StartingPage and MaxAvailableMods wanted")
        if variables.get("PlatformName") != "Windows":
            return bad_request("PlatformName must be Windows")
        kind = fault["kind"]
        if kind == "not-json":
            return web.Response(text="<html>mods</html>", content_type="application/json")
        offered = mods.get(sandbox, mods.get(ANY_SANDBOX, []))
        if kind == "stuck":
            page = 0
        start = page * count
        elements = [dict(mod) for mod in offered[start:start + count]]
        if kind == "empty-pages" and page > 0:
            elements = []
        if kind == "no-offer" and elements:
            elements[0].pop("offerId", None)
        total = len(offered)
        paging = {"total": str(total) if kind == "wrong-kinds" else total, "count": count, "start": start}
        return web.json_response({"data": {"Mod": {"sandbox": {"product": {"mods": {"paging": paging,
                                                                                   "elements": elements}}}}}})

    async def set_mods(request):
        body = json.loads(await request.text())
        if isinstance(body, dict):
            mods[body["sandboxId"]] = list(body.get("mods", []))
        else:
            mods[ANY_SANDBOX] = list(body)
        return web.json_response({"count": sum(len(listed) for listed in mods.values())})

    async def set_fault(request):
        fault["kind"] = json.loads(await request.text()).get("fault")
        return web.Response(status=204)

    app.router.add_post(PREFIX + "/v1/graphql", graphql, name="mods-graphql")
    app.router.add_put("/control/mods", set_mods, name="control-mods")
    app.router.add_put("/control/mods/fault", set_fault, name="control-mods-fault")
    state.service_prefixes["Mods"] = PREFIX
    return ["Mods"]
