"""The analytics collection sink: POST datarouter/api/v1/public/data (six query items, a JSON body in UTF-8) and the
legacy GET SendEvent.1. Every upload is recorded with its raw query, headers and exact body bytes."""
import json
from urllib.parse import parse_qsl

from aiohttp import web

DATA_QUERY = ["SessionID", "AppID", "AppVersion", "UserID", "AppEnvironment", "UploadType"]
DATA_CONTENT_TYPE = "application/json; charset=utf-8"


def raw_query(request):
    """The query exactly as sent, percent escapes included."""
    return request.raw_path.partition("?")[2]


def record(state, request, body, problems, document=None):
    state.analytics.append({
        "method": request.method,
        "path": request.path,
        "host": request.headers.get("Host", ""),
        "raw_query": raw_query(request),
        "query": parse_qsl(raw_query(request), keep_blank_values=True),
        "headers": {name: value for name, value in request.headers.items()},
        "body_hex": body.hex(),
        "document": document,
        "problems": problems,
    })


def setup(app, state):
    state.analytics = []

    async def data(request):
        body = await request.read()
        problems = []
        names = [name for name, _ in parse_qsl(raw_query(request), keep_blank_values=True)]
        if names != DATA_QUERY:
            problems.append("query items %s" % names)
        if request.headers.get("Content-Type") != DATA_CONTENT_TYPE:
            problems.append("content type %r" % request.headers.get("Content-Type"))
        document = None
        try:
            document = json.loads(body.decode("utf-8"))
            if not isinstance(document, dict) or not isinstance(document.get("Events"), list):
                problems.append("no Events list")
        except (UnicodeDecodeError, ValueError) as error:
            problems.append("body is not JSON: %s" % error)
        record(state, request, body, problems, document)
        if problems:
            return web.json_response({"problems": problems}, status=400)
        return web.Response(status=204)

    async def legacy(request):
        record(state, request, await request.read(), [])
        return web.Response(status=200, text="")

    async def uploads(request):
        return web.json_response(state.analytics)

    async def clear(request):
        state.analytics.clear()
        return web.json_response({})

    # Below any base path: the provider joins its base URL and the route.
    app.router.add_post("/{base:.*}datarouter/api/v1/public/data", data, name="analytics-data")
    app.router.add_get("/{base:.*}SendEvent.1", legacy, name="analytics-legacy")
    app.router.add_get("/control/analytics", uploads, name="control-analytics")
    app.router.add_post("/control/analytics/clear", clear, name="control-analytics-clear")
    return []
