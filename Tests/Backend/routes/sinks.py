"""The send-mostly services, each under its own prefix: metrics (/metrics: POST /api/v1/public/data/clients, answers
"createdSessions" with a "backendSessionId" per event that carries none), payment (/payment: GET
/v1/purchaseToken), stats ingest (/stats: POST /v1/{deployment}/stats, shared with the bulk stats query, which a later
service hooks in through state.stats_query_handlers; state.stats_ingest_handlers see each ingest) and telemetry
(/telemetry: POST /data).
Every request is recorded with its raw query, headers and body; GET /control/sinks/{service} lists them."""
import json
import secrets
from urllib.parse import parse_qsl

from aiohttp import web

PREFIXES = {"Metrics": "/metrics", "Payment": "/payment", "StatsIngest": "/stats", "Telemetry": "/telemetry"}


def setup(app, state):
    state.sinks = {name: [] for name in PREFIXES}
    state.stats_query_handlers = []
    state.stats_ingest_handlers = []

    async def record(service, request):
        text = await request.text()
        raw_query = request.rel_url.raw_query_string
        entry = {"path": request.rel_url.raw_path, "raw_query": raw_query,
                 "query": parse_qsl(raw_query, keep_blank_values=True),
                 "headers": [[name, value] for name, value in request.headers.items()], "body": text}
        state.sinks[service].append(entry)
        return text

    def parsed(text):
        try:
            return json.loads(text)
        except ValueError:
            return None

    async def metrics(request):
        body = parsed(await record("Metrics", request))
        if not isinstance(body, dict) or not isinstance(body.get("Events"), list):
            return web.json_response({"errorCode": "errors.com.vaverazid.common.json_parse_error",
                                      "errorMessage": "Bad events", "numericErrorCode": 1020}, status=400)
        created = [{"backendSessionId": secrets.token_hex(16), "accountId": event.get("accountId", "")}
                   for event in body["Events"] if isinstance(event, dict) and "backendSessionId" not in event]
        return web.json_response({"createdSessions": created})

    async def payment(request):
        await record("Payment", request)
        if "namespace" not in request.query:
            return web.json_response({"errorCode": "errors.com.vaverazid.common.invalid_parameter",
                                      "errorMessage": "namespace wanted", "numericErrorCode": 1001}, status=400)
        return web.json_response({"purchaseToken": "pt-" + secrets.token_hex(8)})

    async def stats(request):
        text = await request.text()
        body = parsed(text)
        if not (isinstance(body, dict) and "timestamp" in body):
            for handler in state.stats_query_handlers:
                answer = await handler(request, body)
                if answer is not None:
                    return answer
        await record("StatsIngest", request)
        if isinstance(body, dict):
            for handler in state.stats_ingest_handlers:
                await handler(request, body)
        return web.Response(status=204)

    async def telemetry(request):
        await record("Telemetry", request)
        return web.Response(status=204)

    async def listing(request):
        return web.json_response(state.sinks.get(request.match_info["service"], []))

    app.router.add_post(PREFIXES["Metrics"] + "/api/v1/public/data/clients", metrics, name="metrics-events")
    app.router.add_get(PREFIXES["Payment"] + "/v1/purchaseToken", payment, name="payment-token")
    app.router.add_post(PREFIXES["StatsIngest"] + "/v1/{deployment}/stats", stats, name="stats")
    app.router.add_post(PREFIXES["Telemetry"] + "/data", telemetry, name="telemetry-events")
    app.router.add_get("/control/sinks/{service}", listing, name="control-sinks")
    state.service_prefixes.update(PREFIXES)
    return list(PREFIXES)
