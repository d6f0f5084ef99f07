"""P2P test controls: the relay credentials' lifetime and signing secret (shared with the run's TURN server),
product-user access tokens that the auth routes accept, and the faults of the signalling relay. Every
"com.vaverazid.p2p.*" message the messaging channel relays between players passes here and is logged as {from, to,
type, envelope, fate}, the fate "no subscriber" when it was relayed but no channel was subscribed for it; POST /control/p2p/relay {"type": <type or "*">, "action": "drop" | "delay" | "duplicate" |
"reorder" | "hold" | "release" | "clear", "count": N, "seconds": S} makes the next N messages of the type be dropped,
delivered S seconds late, delivered twice, swapped with the message after them, or held until "release" sends the
held ones in order. GET /control/p2p/relay-log shows the log."""
import asyncio
import json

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

    relay = {"rules": [], "log": [], "held": [], "reorder": []}

    def reset_relay():
        for deliver in relay["reorder"]:
            asyncio.ensure_future(deliver())
        relay.update({"rules": [], "log": [], "held": [], "reorder": []})

    state.clear_hooks.append(reset_relay)

    def take_rule(kind):
        for rule in relay["rules"]:
            if rule["type"] == "*" or rule["type"].lower() == kind.lower():
                if rule["action"] == "hold":
                    return rule
                rule["count"] -= 1
                if rule["count"] <= 0:
                    relay["rules"].remove(rule)
                return rule
        return None

    async def relay_message(given, deliver):
        kind = str(given.get("type", ""))
        entry = {"from": given.get("from"), "to": given.get("to"), "type": kind, "envelope": json.dumps(given.get("payload"), separators=(",", ":")),
                 "fate": "relayed"}
        relay["log"].append(entry)
        rule = take_rule(kind)
        action = rule["action"] if rule else None
        entry["fate"] = action or "relayed"
        if action == "drop":
            return
        if action == "hold":
            relay["held"].append(deliver)
            return
        if action == "delay":
            async def later():
                await asyncio.sleep(float(rule.get("seconds", 1)))
                await deliver()
            asyncio.ensure_future(later())
            return
        if action == "reorder":
            relay["reorder"].append(deliver)
            return
        delivered = await deliver()
        if action == "duplicate":
            delivered += await deliver()
        # Nobody subscribed for it: the race a test wants to see, not a message on its way.
        if delivered == 0:
            entry["fate"] = "no subscriber"
        # A message waiting to be swapped goes out behind the next one relayed.
        while relay["reorder"] and action != "reorder":
            await relay["reorder"].pop(0)()

    state.p2p_relay = relay_message

    async def relay_control(request):
        given = await request.json()
        action = given.get("action")
        if action == "clear":
            relay["rules"].clear()
            return web.json_response({})
        if action == "release":
            held, relay["held"] = relay["held"], []
            relay["rules"] = [rule for rule in relay["rules"] if rule["action"] != "hold"]
            for deliver in held:
                await deliver()
            return web.json_response({"released": len(held)})
        if action not in ("drop", "delay", "duplicate", "reorder", "hold"):
            return web.json_response({"error": "unknown action"}, status=400)
        relay["rules"].append({"type": given.get("type", "*"), "action": action, "count": int(given.get("count", 1)),
                               "seconds": given.get("seconds", 1)})
        return web.json_response({})

    async def relay_log(request):
        return web.json_response(relay["log"])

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
    app.router.add_post("/control/p2p/relay", relay_control, name="control-p2p-relay")
    app.router.add_get("/control/p2p/relay-log", relay_log, name="control-p2p-relay-log")
    return []
