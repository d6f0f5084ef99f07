"""The commerce service ("Ecommerce"): offers by namespace with paging, entitlements per account (filtered by
sandbox and name), ownership by namespaced ids or sandbox ids, ownership and entitlement tokens (their text begins
with the commerce interface's marker) and redeem. Offers and purchases live in memory per run, so two SDK instances
see the same account; control routes seed them.

Every route serves only the account of its bearer (an OAuth access token) and answers 403 otherwise; the catalogue
wire tests, which send no token, switch that off through /control/ecommerce/settings ("anonymous"). A catalogue
(namespaces with items and offers) comes from data/ecommerce-catalog.json; /control/ecommerce/grant gives an account
an entitlement of one of its items, /control/ecommerce/dataset a number of made-up ones. Tokens are compact JSON web
tokens (RS256, the OAuth key set's key) behind the marker; settings ask for other markers, delays (also per ownership
item), redeem answers that differ from the request, short offer pages and an offer total that differs from the list.
Purchase tokens ("PaymentVellId") are bound to the bearer's account, the namespace and the offers;
/control/ecommerce/purchases lists them, and their purchase page (/purchase) is an HTML page whose script plays page calls (and, in a test host, browser reports) whose
outcome /control/ecommerce/purchase-outcome picks (and where the page stalls, and a flood of calls before it). /control/ecommerce/stats reports the peak number of requests in flight."""
import asyncio
import json
import os
import time
import uuid

import jwt

from aiohttp import web

from routes import overlaypages

PLATFORMS = ("VELL", "PSN", "XBL", "ITUNES", "NINTENDO", "WEGAME", "GOOGLEPLAY")
TOKEN_MARKER = "vgoc1~"


def error(status, code, message, numeric):
    return web.Response(status=status, content_type="application/json",
                        text=json.dumps({"errorCode": code, "errorMessage": message, "numericErrorCode": numeric}))


def bad_request(message):
    return error(400, "errors.com.vaverazid.common.invalid_parameter", message, 1001)


def int_param(request, name, default):
    text = request.query.get(name)
    if text is None:
        return default
    try:
        return int(text)
    except ValueError:
        raise web.HTTPBadRequest(content_type="application/json", text=json.dumps(
            {"errorCode": "errors.com.vaverazid.common.invalid_parameter",
             "errorMessage": "%s is not a number" % name, "numericErrorCode": 1001}))


CATALOG_FILE = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "data",
                            "ecommerce-catalog.json")
DEFAULT_SETTINGS = {"anonymous": False, "marker": "normal", "delay": 0.0, "redeem": "normal",
                    "grant_after_check": None, "offers_page_max": None, "offers_total": None,
                    "ownership_delays": None}


def setup(app, state):
    from routes import accounts as shared

    store = shared.get(state)
    # namespace -> offers (the literal offer models); account -> entitlements (literal entitlement models).
    state.ecommerce_offers = {}
    state.ecommerce_entitlements = {}
    with open(CATALOG_FILE) as source:
        catalog = json.load(source)["namespaces"]
    settings = dict(DEFAULT_SETTINGS)
    flight = {"now": 0, "peak": 0}

    def reset():
        settings.clear()
        settings.update(DEFAULT_SETTINGS)
        flight.update(now=0, peak=0)

    state.clear_hooks.append(reset)

    def guarded(handler):
        """The bearer's own account only; counts requests in flight and waits the set delay."""
        async def serve(request):
            header = request.headers.get("Authorization", "")
            if header or not settings["anonymous"]:
                record = store.take(header[len("Bearer "):], "oauth_access") if header.startswith("Bearer ") else None
                if record is None:
                    return error(401, "errors.com.vaverazid.common.authentication.token_verification_failed",
                                 "Invalid token", 1014)
                if record.get("account_id") != request.match_info.get("identityId"):
                    return error(403, "errors.com.vaverazid.common.missing_permission",
                                 "Not the bearer's account", 1023)
            flight["now"] += 1
            flight["peak"] = max(flight["peak"], flight["now"])
            try:
                if settings["delay"]:
                    await asyncio.sleep(settings["delay"])
                return await handler(request)
            finally:
                flight["now"] -= 1
        return serve

    def entitlements_of(account):
        return state.ecommerce_entitlements.setdefault(account, [])

    # A restart keeps what each account owns (purchases and redemptions included); the offers come with the set-up.
    def load(given):
        state.ecommerce_entitlements.clear()
        state.ecommerce_entitlements.update(given)
    state.keep("entitlements", lambda: state.ecommerce_entitlements, load)

    async def offers(request):
        account = request.match_info["identityId"]
        if not account:
            return error(404, "errors.com.vaverazid.account.account_not_found", "Account not found", 18007)
        namespace = request.match_info["namespace"]
        listed = state.ecommerce_offers.get(namespace)
        if listed is None:
            listed = catalog_offers(namespace)
        start = int_param(request, "start", 0)
        count = int_param(request, "count", 100)
        if start < 0 or count < 0:
            return bad_request("start and count must not be negative")
        # Settings make short pages ("offers_page_max") and a total that differs from the list ("offers_total").
        if settings["offers_page_max"] is not None:
            count = min(count, int(settings["offers_page_max"]))
        page = listed[start:start + count]
        total = len(listed) if settings["offers_total"] is None else int(settings["offers_total"])
        return web.json_response({"elements": page, "paging": {"count": len(page), "start": start, "total": total}})

    def catalog_offers(namespace):
        # The catalogue's offers of a namespace as offer models, their items in full.
        entry = catalog.get(namespace, {})
        items = {i["id"]: i for i in entry.get("items", [])}
        made = []
        for offer in entry.get("offers", []):
            made.append({"id": offer["id"], "title": offer["title"], "description": offer["title"],
                         "namespace": namespace,
                         "items": [{"id": i, "title": items[i]["title"], "description": items[i]["title"],
                                    "entitlementName": items[i].get("entitlementName", i), "namespace": namespace}
                                   for i in offer.get("items", []) if i in items],
                         "priceInfo": {"currencyCode": offer["currencyCode"], "originalPrice": offer["originalPrice"],
                                       "discountPrice": offer["currentPrice"], "decimals": 2}})
        return made

    async def entitlements(request):
        account = request.match_info["identityId"]
        sandbox = request.query.get("sandboxId")
        names = request.query.getall("entitlementName", [])
        start = int_param(request, "start", 0)
        count = int_param(request, "count", 100)
        include_redeemed = request.query.get("includeRedeemed", "false").lower() == "true"
        chosen = [e for e in entitlements_of(account)
                  if (sandbox is None or e.get("namespace") == sandbox)
                  and (not names or e.get("entitlementName") in names)
                  and (include_redeemed or not e.get("redeemed"))]
        return web.json_response(chosen[start:start + count])

    def platform_or_error(request):
        if request.match_info["platform"] not in PLATFORMS:
            return error(400, "errors.com.vaverazid.ecommerce.invalid_platform", "Unknown platform", 10010)
        return None

    def owns(account, namespace, item):
        return any(e.get("namespace") == namespace and e.get("catalogItemId") == item
                   for e in entitlements_of(account))

    def split_ns_ids(request):
        pairs = []
        for text in request.query.getall("nsCatalogItemId", []):
            namespace, colon, item = text.partition(":")
            if not colon:
                return None
            pairs.append((namespace, item))
        return pairs

    def ownership_question(request):
        """The platform check and the (namespace, item) pairs asked about: (error, pairs)."""
        failed = platform_or_error(request)
        if failed is not None:
            return failed, None
        pairs = split_ns_ids(request)
        if pairs is None:
            return bad_request("nsCatalogItemId must be namespace:itemId"), None
        return None, pairs

    async def ownership(request):
        failed, pairs = ownership_question(request)
        if failed is not None:
            return failed
        account = request.match_info["identityId"]
        # "ownership_delays" {"namespace:item": seconds}: a question naming such an item is answered that much later.
        delays = settings["ownership_delays"] or {}
        wait = max((float(delays.get(namespace + ":" + item, 0)) for namespace, item in pairs), default=0.0)
        if wait > 0:
            await asyncio.sleep(wait)
        answer = [{"itemId": item, "namespace": namespace, "owned": owns(account, namespace, item)}
                  for namespace, item in pairs]
        for sandbox in request.query.getall("sandboxId", []):
            answer.extend({"itemId": e["catalogItemId"], "namespace": sandbox, "owned": True}
                          for e in entitlements_of(account) if e.get("namespace") == sandbox)
        scenario = settings["grant_after_check"]
        if scenario and any(not a["owned"] for a in answer):
            # The sample's scenario: the first answer that finds an item missing is followed by its purchase.
            items = {i["id"]: i for i in catalog.get(scenario["namespace"], {}).get("items", [])}
            for item_id in scenario["items"]:
                if item_id in items and not owns(account, scenario["namespace"], item_id):
                    entitlements_of(account).append(
                        catalog_entitlement(scenario["namespace"], items[item_id], shared.iso(time.time())))
        return web.json_response(answer)

    def token(kind, account, claims):
        now = int(time.time())
        text = jwt.encode({"iss": state.base_url + "/ecommerce", "sub": account, "kind": kind, "iat": now,
                           "exp": now + 3600, "claims": claims}, store.key, algorithm="RS256",
                          headers={"kid": store.kid})
        marker = settings["marker"]
        if marker == "upper":
            return TOKEN_MARKER.upper() + text
        if marker == "double":
            return TOKEN_MARKER + text[:10] + TOKEN_MARKER + text[10:]
        if marker == "none":
            return text
        if marker == "only":
            return TOKEN_MARKER
        if marker == "late":
            return "abc" + TOKEN_MARKER
        return TOKEN_MARKER + text

    async def ownership_token(request):
        failed, pairs = ownership_question(request)
        if failed is not None:
            return failed
        account = request.match_info["identityId"]
        claims = [{"id": "%s:%s" % p, "owned": owns(account, *p)} for p in pairs]
        return web.json_response({"token": token("ownership", account, claims)})

    async def entitlement_token(request):
        failed = platform_or_error(request)
        if failed is not None:
            return failed
        account = request.match_info["identityId"]
        sandbox = request.query.get("sandboxId")
        if sandbox is None:
            return bad_request("sandboxId is required")
        names = request.query.getall("entitlementName", [])
        claims = [e["entitlementName"] for e in entitlements_of(account)
                  if e.get("namespace") == sandbox and (not names or e.get("entitlementName") in names)]
        return web.json_response({"token": token("entitlement", account, claims)})

    async def redeem(request):
        account = request.match_info["identityId"]
        try:
            body = await request.json()
        except ValueError:
            return bad_request("body is not JSON")
        if not isinstance(body, dict) or not isinstance(body.get("entitlementIds"), list):
            return bad_request("entitlementIds is required")
        sandbox = body.get("sandboxId", "")
        redeemed = []
        for wanted in body["entitlementIds"]:
            for e in entitlements_of(account):
                if e.get("id") == wanted and e.get("namespace") == sandbox and not e.get("redeemed"):
                    e["redeemed"] = True
                    redeemed.append(wanted)
        if request.query.get("returnRedeemResult", "false").lower() != "true":
            return web.Response(status=204)
        mode = settings["redeem"]
        if mode == "subset":
            redeemed = redeemed[:1]
        elif mode == "reorder":
            redeemed = list(reversed(redeemed))
        elif mode == "recase":
            redeemed = [r.swapcase() for r in redeemed]
        elif mode == "empty":
            redeemed = []
        elif mode == "other-sandbox":
            sandbox = sandbox + "-other"
        elif mode == "no-ids":
            return web.json_response({"sandboxId": sandbox})
        return web.json_response({"sandboxId": sandbox, "redeemedEntitlementIds": redeemed})

    # purchase token -> {"account", "namespace", "offers"}: what the purchase page of that token sells to whom.
    state.ecommerce_purchases = {}

    async def purchase_token(request):
        header = request.headers.get("Authorization", "")
        record = store.take(header[len("Bearer "):], "oauth_access") if header.startswith("Bearer ") else None
        if record is None:
            return error(401, "errors.com.vaverazid.common.authentication.token_verification_failed",
                         "Invalid token", 1014)
        namespace = request.query.get("namespace", "")
        offers = request.query.getall("offers", [])
        if not namespace or not offers:
            return bad_request("namespace and offers wanted")
        token = "pt-" + uuid.uuid4().hex
        state.ecommerce_purchases[token] = {"account": record.get("account_id"), "namespace": namespace,
                                            "offers": offers, "locale": request.query.get("locale")}
        return web.json_response({"purchaseToken": token})

    async def purchases(request):
        return web.json_response(state.ecommerce_purchases)

    async def put_offers(request):
        state.ecommerce_offers[request.match_info["namespace"]] = await request.json()
        return web.json_response({})

    async def grant(request):
        # Purchases: each given entitlement (a literal model) is kept for the account; an id is made when absent.
        granted = []
        for entitlement in await request.json():
            entitlement.setdefault("id", uuid.uuid4().hex)
            entitlements_of(request.match_info["identityId"]).append(entitlement)
            granted.append(entitlement)
        return web.json_response(granted)

    def catalog_entitlement(namespace, item, granted):
        return {"id": uuid.uuid4().hex, "entitlementName": item.get("entitlementName", item["id"]),
                "namespace": namespace, "catalogItemId": item["id"], "entitlementType": "ENTITLEMENT",
                "consumable": bool(item.get("consumable")), "redeemed": False, "grantDate": granted}

    async def grant_item(request):
        # {"accountId", "namespace", "itemId"}: an entitlement of a catalogue item, as a purchase gives it.
        given = await request.json()
        items = {i["id"]: i for i in catalog.get(given["namespace"], {}).get("items", [])}
        if given["itemId"] not in items:
            return bad_request("no such catalogue item")
        made = catalog_entitlement(given["namespace"], items[given["itemId"]], shared.iso(time.time()))
        entitlements_of(given["accountId"]).append(made)
        return web.json_response(made)

    async def dataset(request):
        # {"accountId", "namespace", "count", "name"}: that many entitlements named name-0, name-1, ...
        given = await request.json()
        made = [{"id": "%s-%04d" % (given.get("prefix", "ent"), n), "entitlementName": "%s-%d" % (given["name"], n),
                 "namespace": given["namespace"], "catalogItemId": "item-%d" % n, "entitlementType": "ENTITLEMENT",
                 "consumable": False, "redeemed": False, "grantDate": "2024-01-02T03:04:05.000Z"}
                for n in range(int(given["count"]))]
        entitlements_of(given["accountId"]).extend(made)
        return web.json_response({"count": len(made)})

    async def put_settings(request):
        settings.update(await request.json())
        return web.json_response(settings)

    async def stats(request):
        return web.json_response(flight)

    # The purchase page of a token: an HTML page of steps (routes/overlaypages.py) into the page's "purchaseflow"
    # object and browser reports. /control/ecommerce/purchase-outcome
    # picks what the next pages do; a purchase grants the token's offers to its account as the page is served.
    # {"outcome", "stall"?, "flood"?}: a stall as stalled_steps_page names them; a flood of that many
    # "beginpurchase" calls before the outcome's steps.
    outcome = {"name": "purchased", "stall": None, "flood": 0}
    state.clear_hooks.append(lambda: outcome.update(name="purchased", stall=None, flood=0))

    def receipt(transaction_id, transaction_state, offers):
        return {"TransactionId": transaction_id, "TransactionState": transaction_state, "Offers": offers}

    def purchase_script(sold):
        flood = [{"flood": {"call": "beginpurchase", "count": outcome["flood"]}}] if outcome["flood"] else []
        return flood + outcome_steps(sold)

    def outcome_steps(sold):
        name = outcome["name"]
        namespace = sold["namespace"]
        if name in ("purchased", "quick", "repeat"):
            items = {i["id"]: i for i in catalog.get(namespace, {}).get("items", [])}
            offers = []
            for offer_id in sold["offers"]:
                offer = next((o for o in catalog.get(namespace, {}).get("offers", []) if o["id"] == offer_id), None)
                offer_items = [items[item_id] for item_id in (offer or {}).get("items", [])]
                if offer is None:
                    # An offer set through /control/ecommerce/offers carries its items (with their entitlement
                    # names) itself.
                    offer = next((o for o in state.ecommerce_offers.get(namespace, []) if o.get("id") == offer_id),
                                 None)
                    offer_items = [i for i in (offer or {}).get("items", []) if isinstance(i, dict) and "id" in i]
                granted = []
                for item in offer_items:
                    made = catalog_entitlement(namespace, item, shared.iso(time.time()))
                    entitlements_of(sold["account"]).append(made)
                    granted.append({"ItemId": item["id"], "EntitlementId": made["id"],
                                    "EntitlementName": made["entitlementName"]})
                offers.append({"OfferNamespace": namespace, "OfferId": offer_id, "Items": granted})
            transaction = {"purchased": "tx-" + uuid.uuid4().hex, "quick": "QUICK_PURCHASE-" + uuid.uuid4().hex,
                           "repeat": "tx-repeated"}[name]
            return [{"call": "beginpurchase", "args": []},
                    {"call": "receipt", "args": [receipt(transaction, "PURCHASED", offers)]},
                    {"call": "requestclose", "args": ["WasSuccessful"]}]
        return {
            "canceled": [{"call": "receipt", "args": [receipt("tx-c", "UserCanceled", [])]},
                         {"call": "requestclose", "args": ["done"]}],
            "success-no-receipt": [{"call": "requestclose", "args": ["wasSuccessful"]}],
            "close-number": [{"call": "requestclose", "args": [42]}],
            "began-closed": [{"call": "beginpurchase", "args": []}, {"status": 3}],
            "began-failed-closed": [{"call": "beginpurchase", "args": []}, {"call": "purchasefailed", "args": []},
                                    {"status": 3}],
            "load-error": [{"status": 0}, {"status": 2}],
            "crash": [{"status": 0}, {"status": 1}, {"status": 4}],
            "malformed": [{"call": "receipt", "args": [receipt("tx-m", "PURCHASED", [7])]}],
            "missing-member": [{"call": "receipt", "args": [{"TransactionId": "tx-x", "Offers": []}]}],
            "open": [],
            # The page goes to a page of another origin, which sends a receipt.
            "elsewhere": [{"navigate": state.elsewhere_url + "/elsewhere"}],
        }.get(name, [])

    async def purchase_page(request):
        sold = state.ecommerce_purchases.get(request.query.get("purchaseToken", ""))
        if sold is None:
            return overlaypages.steps_page("Checkout", "purchaseflow", [], status=404, body="Unknown purchase token")
        return await overlaypages.stalled_steps_page(request, state, outcome["stall"], "Checkout", "purchaseflow",
                                                     purchase_script(sold))

    async def put_purchase_outcome(request):
        given = await request.json()
        outcome.update(name=given["outcome"], stall=given.get("stall"), flood=int(given.get("flood", 0)))
        return web.json_response(outcome)

    app.router.add_get("/purchase", purchase_page, name="ecom-purchase-page")
    app.router.add_post("/control/ecommerce/purchase-outcome", put_purchase_outcome,
                        name="control-ecom-purchase-outcome")
    app.router.add_get("/v2/identities/{identityId:[^/]*}/namespaces/{namespace}/offers", guarded(offers),
                       name="ecom-offers")
    app.router.add_get("/v1/identities/{identityId:[^/]*}/entitlements", guarded(entitlements),
                       name="ecom-entitlements")
    app.router.add_get("/v1/platforms/{platform:[^/]*}/identities/{identityId:[^/]*}/ownership", guarded(ownership),
                       name="ecom-ownership")
    app.router.add_post("/v1/platforms/{platform:[^/]*}/identities/{identityId:[^/]*}/ownershipToken",
                        guarded(ownership_token), name="ecom-ownership-token")
    app.router.add_post("/v1/platforms/{platform:[^/]*}/identities/{identityId:[^/]*}/entitlementToken",
                        guarded(entitlement_token), name="ecom-entitlement-token")
    app.router.add_put("/v1/identities/{identityId:[^/]*}/entitlements/redeem", guarded(redeem), name="ecom-redeem")
    app.router.add_get("/v1/purchaseToken", purchase_token, name="ecom-purchase-token")
    app.router.add_get("/control/ecommerce/purchases", purchases, name="control-ecom-purchases")
    app.router.add_post("/control/ecommerce/grant", grant_item, name="control-ecom-grant-item")
    app.router.add_post("/control/ecommerce/dataset", dataset, name="control-ecom-dataset")
    app.router.add_post("/control/ecommerce/settings", put_settings, name="control-ecom-settings")
    app.router.add_get("/control/ecommerce/stats", stats, name="control-ecom-stats")
    app.router.add_put("/control/ecommerce/offers/{namespace}", put_offers, name="control-ecom-offers")
    app.router.add_post("/control/ecommerce/entitlements/{identityId}", grant, name="control-ecom-grant")
    # The commerce client finds its two services under their configuration names.
    return ["Ecommerce", "ECommerceVellId", "PaymentVellId"]
