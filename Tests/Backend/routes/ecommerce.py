"""The commerce service ("Ecommerce"): offers by namespace with paging, entitlements per account (filtered by
sandbox and name), ownership by namespaced ids or sandbox ids, ownership and entitlement tokens (their text begins
with the commerce interface's marker) and redeem. Offers and purchases live in memory per run, so two SDK instances
see the same account; control routes seed them."""
import json
import uuid

from aiohttp import web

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


def setup(app, state):
    # namespace -> offers (the literal offer models); account -> entitlements (literal entitlement models).
    state.ecommerce_offers = {}
    state.ecommerce_entitlements = {}

    def entitlements_of(account):
        return state.ecommerce_entitlements.setdefault(account, [])

    async def offers(request):
        account = request.match_info["identityId"]
        if not account:
            return error(404, "errors.com.vaverazid.account.account_not_found", "Account not found", 18007)
        listed = state.ecommerce_offers.get(request.match_info["namespace"], [])
        start = int_param(request, "start", 0)
        count = int_param(request, "count", 100)
        if start < 0 or count < 0:
            return bad_request("start and count must not be negative")
        page = listed[start:start + count]
        return web.json_response({"elements": page,
                                  "paging": {"count": len(page), "start": start, "total": len(listed)}})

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
        answer = [{"itemId": item, "namespace": namespace, "owned": owns(account, namespace, item)}
                  for namespace, item in pairs]
        for sandbox in request.query.getall("sandboxId", []):
            answer.extend({"itemId": e["catalogItemId"], "namespace": sandbox, "owned": True}
                          for e in entitlements_of(account) if e.get("namespace") == sandbox)
        return web.json_response(answer)

    def token(kind, account, claims):
        return TOKEN_MARKER + json.dumps({"kind": kind, "sub": account, "claims": claims}, separators=(",", ":"))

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
        return web.json_response({"sandboxId": sandbox, "redeemedEntitlementIds": redeemed})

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

    app.router.add_get("/v2/identities/{identityId:[^/]*}/namespaces/{namespace}/offers", offers, name="ecom-offers")
    app.router.add_get("/v1/identities/{identityId:[^/]*}/entitlements", entitlements, name="ecom-entitlements")
    app.router.add_get("/v1/platforms/{platform:[^/]*}/identities/{identityId:[^/]*}/ownership", ownership,
                       name="ecom-ownership")
    app.router.add_post("/v1/platforms/{platform:[^/]*}/identities/{identityId:[^/]*}/ownershipToken", ownership_token,
                        name="ecom-ownership-token")
    app.router.add_post("/v1/platforms/{platform:[^/]*}/identities/{identityId:[^/]*}/entitlementToken", entitlement_token,
                        name="ecom-entitlement-token")
    app.router.add_put("/v1/identities/{identityId:[^/]*}/entitlements/redeem", redeem, name="ecom-redeem")
    app.router.add_put("/control/ecommerce/offers/{namespace}", put_offers, name="control-ecom-offers")
    app.router.add_post("/control/ecommerce/entitlements/{identityId}", grant, name="control-ecom-grant")
    # The commerce client finds its two services under their configuration names.
    return ["Ecommerce", "ECommerceVellId", "PaymentVellId"]
