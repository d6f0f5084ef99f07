"""The reports service under /reports (POST /v1/report/ records each report; GET /control/reports lists them) and
the sanctions service under /sanctions (GET /v1/productUser/{productUserId}/active/ answers the product user's
active sanctions in their compact form, set by PUT /control/sanctions/{productUserId} with a JSON array)."""
import json
import time

from aiohttp import web

REPORTS = "/reports"
SANCTIONS = "/sanctions"
COMPACT_KEYS = ("referenceId", "timestamp", "action", "expirationTimestamp")


def setup(app, state):
    state.reports = []
    # Product user id -> list of sanction objects; a restart keeps them and the reports.
    state.sanctions = {}

    def load(given):
        state.reports[:] = given["reports"]
        state.sanctions.clear()
        state.sanctions.update(given["sanctions"])
    state.keep("moderation", lambda: {"reports": state.reports, "sanctions": state.sanctions}, load)

    async def report(request):
        try:
            body = json.loads(await request.text())
        except ValueError:
            return web.json_response({"errorCode": "errors.com.vaverazid.common.json_parse_error",
                                      "errorMessage": "Body is not JSON", "numericErrorCode": 1020}, status=400)
        if not isinstance(body, dict) or not isinstance(body.get("reasonId"), int):
            return web.json_response({"errorCode": "errors.com.vaverazid.common.invalid_parameter",
                                      "errorMessage": "reasonId wanted"}, status=400)
        state.reports.append({"body": body, "keys": list(body)})
        return web.json_response({"reportId": len(state.reports)}, status=201)

    async def active(request):
        puid = request.match_info.get("productUserId", "")
        if not puid:
            return web.json_response({"errorCode": "errors.com.vaverazid.common.invalid_product_user_id",
                                      "errorMessage": "productUserId wanted"}, status=400)
        now = int(time.time())
        listed = [{key: sanction[key] for key in COMPACT_KEYS if key in sanction}
                  for sanction in state.sanctions.get(puid, [])
                  if not isinstance(sanction.get("expirationTimestamp"), int) or sanction["expirationTimestamp"] > now]
        return web.json_response({"elements": listed,
                                  "paging": {"count": len(listed), "total": len(listed), "start": 0}})

    async def set_sanctions(request):
        state.sanctions[request.match_info["productUserId"]] = json.loads(await request.text())
        return web.Response(status=204)

    async def reports(request):
        return web.json_response(state.reports)

    def clear():
        state.reports.clear()
        state.sanctions.clear()

    state.clear_hooks.append(clear)
    app.router.add_post(REPORTS + "/v1/report/", report, name="reports-report")
    app.router.add_get(SANCTIONS + "/v1/productUser/{productUserId:[^/]*}/active/", active, name="sanctions-active")
    app.router.add_put("/control/sanctions/{productUserId}", set_sanctions, name="control-sanctions")
    app.router.add_get("/control/reports", reports, name="control-reports")
    state.service_prefixes["Reports"] = REPORTS
    state.service_prefixes["Sanctions"] = SANCTIONS
    return ["Reports", "Sanctions"]
