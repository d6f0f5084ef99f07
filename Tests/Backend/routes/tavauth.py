"""The TAVAuth service: product-user tokens (Basic client credentials on every grant), its key set, product users
and their links, device-id credentials, account transfers, both account searches and TURN REST credentials
("expiry:user", the Base64 of HMAC-SHA1 under the TURN secret). Product users meet here across SDK instances.
POST /control/tavauth/forget-tokens forgets every token the backend issued, as a backend that lost its state;
POST /control/tavauth/users {"provider", "id", "displayName"} links a product user to that account beforehand (with
"productUserId", that product user); GET /control/tavauth/users lists every product user with its linked accounts;
POST /control/tavauth/client-token {"clientId"} -> {"token"}: a client-credentials token of that client, as the grant
gives a server."""
import asyncio
import base64
import hashlib
import hmac
import os
import time

import jwt
from aiohttp import web

from routes import accounts as shared

PROVIDERS = ["amazon", "apple", "deviceid", "discord", "vaverazid", "gog", "google", "itchio", "nintendo", "oculus",
             "openid", "psn", "steam", "uplay", "xbl"]
TURN_SECRET = os.environ.get("TAV_TEST_TURN_SECRET", "tav-test-turn-secret")
TURN_TTL = 86400
TOKEN_SECONDS = 3600


CLIENT_DEFAULTS = {"features": ["Connect"], "expires_in": TOKEN_SECONDS, "product_id": "product-1",
                   "sandbox_id": "sandbox-1"}


def setup(app, state):
    store = shared.get(state)
    state.keep("accounts", store.dump, store.load)
    # What the client-credentials grant answers with; /control/tavauth/client changes it, /control/clear restores.
    state.tavauth_client = dict(CLIENT_DEFAULTS)
    state.clear_hooks.append(lambda: state.tavauth_client.update(CLIENT_DEFAULTS))

    def client_token():
        now = time.time()
        seconds = int(state.tavauth_client["expires_in"])
        access = store.issue("tav_access", max(seconds, 1), product_user_id=None, login=None, client=True,
                             client_id=store.args.client_id)
        body = {"access_token": access, "token_type": "bearer", "expires_at": shared.iso(now + seconds),
                "expires_in": seconds, "organization_id": "org-test", "product_id": "product-test",
                "sandbox_id": "sandbox-test", "deployment_id": "deployment-test"}
        if state.tavauth_client["features"] is not None:
            body["features"] = state.tavauth_client["features"]
        return web.json_response(body)

    def product_token(product_user_id, nonce=None, created=None, login=None, deployment=None):
        now = time.time()
        access = store.issue("tav_access", TOKEN_SECONDS, product_user_id=product_user_id, login=login)
        body = {"access_token": access, "token_type": "bearer", "expires_at": shared.iso(now + TOKEN_SECONDS),
                "expires_in": TOKEN_SECONDS, "organization_id": "org-test", "product_id": "product-test",
                "sandbox_id": "sandbox-test", "deployment_id": "deployment-test", "features": ["Connect"]}
        if nonce is not None:
            body["nonce"] = nonce
        if product_user_id is not None:
            body["product_user_id"] = product_user_id
            act = {"eat": login["provider"], "eaid": login["id"], "pltfm": "other"} if login else None
            claims = {"pfpid": state.tavauth_client["product_id"], "pfsid": state.tavauth_client["sandbox_id"],
                      "pfdid": deployment or "deployment-1"}
            if nonce is not None:
                claims["nonce"] = nonce
            if act:
                claims["act"] = act
            body["id_token"] = store.id_token(state.base_url + "/auth/v1/oauth", product_user_id,
                                              state.args.client_id, **claims)
            if created is not None:
                body["product_user_id_created"] = created
        return web.json_response(body)

    def external_identity(auth_type, token):
        """(provider, external account id) of a credential, or None."""
        if auth_type == "deviceid_access_token":
            record = store.take(token, "device_access")
            return ("deviceid", record["device"]) if record else None
        if auth_type == "vaverazid_access_token":
            record = store.take(token, "oauth_access")
            return ("vaverazid", record["account_id"]) if record and record.get("account_id") else None
        if auth_type == "vaverazid_exchange_code":
            record = store.take(token, "exchange_code")
            if record:
                record["active"] = False
            return ("vaverazid", record["account_id"]) if record else None
        if auth_type == "vaverazid_id_token":
            try:
                claims = jwt.decode(token, store.key.public_key(), algorithms=["RS256"], audience=state.args.client_id)
            except jwt.PyJWTError:
                return None
            return ("vaverazid", claims["sub"])
        provider = auth_type.split("_", 1)[0]
        return (provider, token) if provider in PROVIDERS and token else None

    def product_user_of(request):
        record = store.bearer(request)
        return record if record is not None and record["kind"] == "tav_access" and record["product_user_id"] else None

    async def token(request):
        if not store.client_ok(request):
            return shared.bad_client()
        form = await request.post()
        grant = form.get("grant_type")
        nonce = form.get("nonce")
        if grant == "client_credentials":
            return client_token()
        if grant != "external_auth":
            return shared.error(400, "errors.com.vaverazid.common.oauth.unsupported_grant_type",
                                "Unsupported grant type", 1016)
        identity = external_identity(form.get("external_auth_type", ""), form.get("external_auth_token", ""))
        if identity is None:
            return shared.error(401, "errors.com.vaverazid.common.authentication.token_verification_failed",
                                "The external credential is not valid", 1014)
        product_user_id = store.links.get(identity)
        login = {"provider": identity[0], "id": identity[1], "display_name": form.get("display_name")}
        if product_user_id is None:
            continuation = store.issue("tav_continuation", 600, identity=identity,
                                       display_name=form.get("display_name"))
            return shared.error(400, "errors.com.vaverazid.tav.auth.user_not_found",
                                "No product user is linked to this account", 34004,
                                continuation_token=continuation, nonce=nonce or "")
        store.link(product_user_id, identity[0], identity[1], form.get("display_name"))
        return product_token(product_user_id, nonce, login=login, deployment=form.get("deployment_id"))

    # Keys served after the signing key: /control/tavauth/jwks sets them (rotation, empty or missing members).
    state.tavauth_jwks_extra = []
    state.clear_hooks.append(lambda: state.tavauth_jwks_extra.clear())

    async def jwks(request):
        return web.json_response({"keys": [store.public_jwk()] + state.tavauth_jwks_extra})

    async def control_jwks(request):
        given = await request.json()
        state.tavauth_jwks_extra[:] = given.get("extra", [])
        return web.json_response({})

    def continuation_of(request, text=None):
        if text is None:
            header = request.headers.get("Authorization", "")
            text = header[len("Bearer "):] if header.startswith("Bearer ") else ""
        return store.take(text, "tav_continuation")

    async def users(request):
        continuation = continuation_of(request)
        if continuation is None:
            return shared.bad_token()
        continuation["active"] = False
        provider, external_id = continuation["identity"]
        product_user_id = store.new_id()
        store.link(product_user_id, provider, external_id, continuation.get("display_name"))
        return product_token(product_user_id, created=True,
                             login={"provider": provider, "id": external_id})

    async def link(request):
        user = product_user_of(request)
        if user is None:
            return shared.bad_token()
        form = await request.post()
        continuation = continuation_of(request, form.get("continuation_token", ""))
        if continuation is None:
            return shared.error(400, "errors.com.vaverazid.common.oauth.invalid_grant",
                                "The continuation token is invalid or expired", 18031)
        continuation["active"] = False
        provider, external_id = continuation["identity"]
        store.link(user["product_user_id"], provider, external_id, continuation.get("display_name"))
        return web.Response(status=204)

    async def unlink(request):
        user = product_user_of(request)
        if user is None or not user.get("login"):
            return shared.bad_token()
        store.unlink(user["product_user_id"], user["login"]["provider"], user["login"]["id"])
        return web.Response(status=204)

    async def create_device_id(request):
        if not store.client_ok(request):
            return shared.bad_client()
        form = await request.post()
        device = store.new_id()
        access = store.issue("device_access", 365 * 86400, device=device, model=form.get("deviceModel", ""))
        return web.json_response({"access_token": access})

    async def delete_device_id(request):
        record = store.bearer(request)
        if record is None:
            return shared.bad_token()
        if record["kind"] == "device_access":
            device = record["device"]
        elif record["kind"] == "tav_access" and (record.get("login") or {}).get("provider") == "deviceid":
            device = record["login"]["id"]
        else:
            return shared.error(404, "errors.com.vaverazid.not_found", "No device id credential", 1004)
        for text, other in store.tokens.items():
            if other["kind"] == "device_access" and other["device"] == device:
                other["active"] = False
        owner = store.links.get(("deviceid", device))
        if owner:
            store.unlink(owner, "deviceid", device)
        return web.Response(status=204)

    async def account_transfers(request):
        form = await request.post()
        if form.get("transfer_type") != "deviceid":
            return shared.error(400, "errors.com.vaverazid.common.oauth.invalid_request", "Unknown transfer type",
                                1013)
        source = store.take(form.get("deviceid_user_token"), "tav_access")
        target = product_user_of(request)
        if source is None or target is None or (source.get("login") or {}).get("provider") != "deviceid":
            return shared.bad_token()
        device = source["login"]["id"]
        keep = form.get("product_user_id")
        if keep not in (source["product_user_id"], target["product_user_id"]):
            return shared.error(400, "errors.com.vaverazid.common.oauth.invalid_request",
                                "The product user to keep is neither of the two", 1013)
        if keep == target["product_user_id"]:
            store.unlink(source["product_user_id"], "deviceid", device)
            store.link(keep, "deviceid", device)
        else:
            for account in list(store.product_users.get(target["product_user_id"], {}).get("accounts", [])):
                store.unlink(target["product_user_id"], account["identityProviderId"], account["accountId"])
                store.link(keep, account["identityProviderId"], account["accountId"])
        return product_token(keep, login={"provider": "deviceid", "id": device})

    # /control/tavauth/search-accounts sets "provider" (answer for another provider), "ids" (answers given
    # as they are, e.g. empty product user id texts) and "delay" (seconds each search takes); its GET reports the
    # most searches that were ever in flight at once. /control/clear restores the stored links.
    state.tavauth_search = {}
    state.tavauth_search_flight = {"now": 0, "most": 0}

    def clear_search():
        state.tavauth_search.clear()
        state.tavauth_search_flight.update(now=0, most=0)
    state.clear_hooks.append(clear_search)

    async def search_accounts(request):
        if store.bearer(request) is None:
            return shared.bad_token()
        given = await request.json()
        asked = given.get("accountIds", [])
        if len(asked) > 128:
            return shared.error(400, "errors.com.vaverazid.common.invalid_request", "More than 128 account ids", 1013)
        flight = state.tavauth_search_flight
        flight["now"] += 1
        flight["most"] = max(flight["most"], flight["now"])
        try:
            await asyncio.sleep(float(state.tavauth_search.get("delay", 0)))
        finally:
            flight["now"] -= 1
        provider = given.get("identityProviderId", "")
        ids = {a: store.links[(provider, a)] for a in asked if (provider, a) in store.links}
        ids.update(state.tavauth_search.get("ids", {}))
        return web.json_response({"identityProviderId": state.tavauth_search.get("provider", provider), "ids": ids})

    async def control_search_flight(request):
        return web.json_response({"most": state.tavauth_search_flight["most"]})

    async def control_display_name(request):
        # {"provider", "id", "name"}: the linked account's "displayName", as a provider would report it.
        given = await request.json()
        for user in store.product_users.values():
            for account in user["accounts"]:
                if account["identityProviderId"] == given["provider"] and account["accountId"] == given["id"]:
                    account["displayName"] = given["name"]
        return web.json_response({})

    async def control_search_accounts(request):
        state.tavauth_search.clear()
        state.tavauth_search.update(await request.json())
        return web.json_response({})

    async def search_product_users(request):
        if store.bearer(request) is None:
            return shared.bad_token()
        given = await request.json()
        extra = state.tavauth_users_search
        found = {p: {"accounts": store.product_users[p]["accounts"] + extra.get("accounts", [])}
                 for p in given.get("productUserIds", []) if p in store.product_users}
        found.update(extra.get("users", {}))
        return web.json_response({"productUsers": found})

    # /control/tavauth/search-users sets "accounts" (added to every product user found) and "users" (further
    # members given as they are, e.g. one under an empty key); /control/clear removes both.
    state.tavauth_users_search = {}
    state.clear_hooks.append(lambda: state.tavauth_users_search.clear())

    async def control_search_users(request):
        state.tavauth_users_search.clear()
        state.tavauth_users_search.update(await request.json())
        return web.json_response({})

    async def turn_credentials(request):
        record = store.bearer(request)
        if record is None and not store.client_ok(request):
            return shared.bad_token()
        if request.query.get("service") != "turn":
            return shared.error(400, "errors.com.vaverazid.common.oauth.invalid_request", "Unknown service", 1013)
        user = request.query.get("username") or (record or {}).get("product_user_id") or "anonymous"
        # The P2P control route may set the lifetime (milliseconds) and the relay server's secret.
        ttl = getattr(state, "turn_ttl", None)
        valid = TURN_TTL if ttl is None else max(1, int(ttl) // 1000)
        # "ttl" is in milliseconds, like the control route's.
        ttl = TURN_TTL * 1000 if ttl is None else ttl
        secret = getattr(state, "turn_secret", None) or TURN_SECRET
        username = "%d:%s" % (int(time.time()) + valid, user)
        password = base64.b64encode(hmac.new(secret.encode(), username.encode(), hashlib.sha1).digest()).decode()
        return web.json_response({"username": username, "password": password, "ttl": ttl,
                                  "uris": ["turn:127.0.0.1:3478?transport=udp", "turn:127.0.0.1:3478?transport=tcp"]})

    async def control_client_token(request):
        given = await request.json()
        token = store.issue("tav_access", 3600, product_user_id=None, login=None, client=True,
                            client_id=given.get("clientId", store.args.client_id))
        return web.json_response({"token": token})

    async def control_client(request):
        given = await request.json()
        for key in CLIENT_DEFAULTS:
            if key in given:
                state.tavauth_client[key] = given[key]
        return web.json_response(state.tavauth_client)

    async def control_users(request):
        # A player who has played before: a product user linked to {"provider", "id"} (and "displayName"), as
        # creating it through a continuation would have made it.
        given = await request.json()
        identity = (given["provider"], given["id"])
        product_user_id = given.get("productUserId") or store.links.get(identity) or store.new_id()
        store.link(product_user_id, identity[0], identity[1], given.get("displayName"))
        return web.json_response({"productUserId": product_user_id})

    async def control_list_users(request):
        # Each product user and the accounts it is linked to.
        return web.json_response({"users": [{"productUserId": product_user_id, "accounts": user["accounts"]}
                                            for product_user_id, user in store.product_users.items()]})

    async def control_forget_tokens(request):
        # The backend losing its state: every token it issued is unknown from now on.
        forgotten = len(store.tokens)
        store.tokens.clear()
        return web.json_response({"forgotten": forgotten})

    app.router.add_post("/control/tavauth/forget-tokens", control_forget_tokens, name="control-tavauth-forget-tokens")
    app.router.add_post("/control/tavauth/client", control_client, name="control-tavauth-client")
    app.router.add_post("/control/tavauth/client-token", control_client_token, name="control-tavauth-client-token")
    app.router.add_post("/control/tavauth/users", control_users, name="control-tavauth-users")
    app.router.add_get("/control/tavauth/users", control_list_users, name="control-tavauth-users-list")
    app.router.add_post("/control/tavauth/jwks", control_jwks, name="control-tavauth-jwks")
    app.router.add_post("/control/tavauth/display-name", control_display_name, name="control-tavauth-display-name")
    app.router.add_post("/control/tavauth/search-accounts", control_search_accounts,
                        name="control-tavauth-search-accounts")
    app.router.add_post("/control/tavauth/search-users", control_search_users, name="control-tavauth-search-users")
    app.router.add_get("/control/tavauth/search-accounts", control_search_flight,
                       name="control-tavauth-search-flight")
    app.router.add_post("/auth/v1/oauth/token", token, name="tavauth-token")
    app.router.add_get("/auth/v1/oauth/jwks", jwks, name="tavauth-jwks")
    app.router.add_post("/auth/v1/users", users, name="tavauth-users")
    app.router.add_post("/auth/v1/accounts", link, name="tavauth-link")
    app.router.add_delete("/auth/v1/accounts/self", unlink, name="tavauth-unlink")
    app.router.add_post("/auth/v1/accounts/deviceid", create_device_id, name="tavauth-deviceid")
    app.router.add_delete("/auth/v1/accounts/deviceid", delete_device_id, name="tavauth-deviceid-delete")
    app.router.add_post("/auth/v1/account-transfers", account_transfers, name="tavauth-transfer")
    app.router.add_post("/user/v1/accounts/search", search_accounts, name="tavauth-search-accounts")
    app.router.add_post("/user/v8/product-users/search", search_product_users, name="tavauth-search-users")
    app.router.add_post("/auth/v1/turn/credentials", turn_credentials, name="tavauth-turn")
    return ["TAVAuth"]
