"""Test-only control routes: inject failures (or, with "passthrough", only a delay) into the next requests of a route (or after the first "skip"), hold them until
POST /control/release names their route ("hold"), skew or replace the "Date" header, read or clear the request log."""
import json

from aiohttp import web


def setup(app, state):
    async def inject(request):
        given = await request.json()
        body = given.get("body", "")
        if not isinstance(body, str):
            body = json.dumps(body)
        entry = {
            "count": int(given.get("count", 1)),
            "status": int(given.get("status", 500)),
            "body": body,
            "content_type": given.get("content_type", "application/json"),
            "retry_after": given.get("retry_after"),
            "delay": float(given.get("delay", 0)),
            "drop": bool(given.get("drop", False)),
            "skip": int(given.get("skip", 0)),
            "passthrough": bool(given.get("passthrough", False)),
            # Held until the route is released (or the backend cleared), then answered as the rest says.
            "hold": bool(given.get("hold", False)),
            # A body of this many bytes instead of "body", streamed (with a Content-Length unless "chunked").
            "body_bytes": int(given.get("body_bytes", 0)),
            "chunked": bool(given.get("chunked", False)),
        }
        state.injections.setdefault(given["route"], []).append(entry)
        return web.json_response({"queued": entry["count"]})

    async def release(request):
        given = await request.json()
        held = state.holds.pop(given["route"], None)
        if held is not None:
            held.set()
        return web.json_response({"released": held is not None})

    async def date(request):
        given = await request.json()
        state.date_skew = int(given.get("skew", 0))
        state.date_text = given.get("text")
        state.date_absent = bool(given.get("absent", False))
        return web.json_response({})

    async def requests(request):
        return web.json_response(state.log)

    async def clear(request):
        state.log.clear()
        state.injections.clear()
        state.date_skew = 0
        state.date_text = None
        state.date_absent = False
        for held in state.holds.values():
            held.set()
        state.holds.clear()
        for hook in state.clear_hooks:
            hook()
        return web.json_response({})

    app.router.add_post("/control/inject", inject, name="control-inject")
    app.router.add_post("/control/release", release, name="control-release")
    app.router.add_post("/control/date", date, name="control-date")
    app.router.add_get("/control/requests", requests, name="control-requests")
    app.router.add_post("/control/clear", clear, name="control-clear")
