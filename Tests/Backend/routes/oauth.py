"""The OAuth service under /vell: the token grants (Basic client credentials on each), token info, revocation, the
key set, device authorization, exchange codes, external-auth linking and the account lookup. Accounts are made
through POST /control/accounts (with "accountId", under the id given); a device code is approved through POST /control/oauth/device; the lifetimes of the
tokens issued next are set through POST /control/oauth/lifetimes; GET /control/oauth/exchange lists the exchange
codes issued with their PKCE challenges. Every grant consumes what it was given, so a
refresh token rotates: the answer carries a new one and the old one is spent."""
import asyncio
import base64
import hashlib
import html
import time

import jwt

from aiohttp import web

from routes import accounts as shared
from routes import overlaypages

EXTERNAL_PROVIDERS = {
    "steam_encrypted_appticket": "steam", "steam_session_ticket": "steam", "xbl_xtoken": "xbl",
    "psnToken": "psn", "nsa_id_token": "nintendo", "nintendo_id_token": "nintendo",
}
ACCESS_SECONDS = 7200
REFRESH_SECONDS = 28800


def invalid_grant(message):
    return shared.error(400, "errors.com.vaverazid.common.oauth.invalid_grant", message, 18031)


def setup(app, state):
    store = shared.get(state)
    lifetimes = {"access": ACCESS_SECONDS, "refresh": REFRESH_SECONDS, "device": 600, "interval": 1}
    state.clear_hooks.append(lambda: lifetimes.update(access=ACCESS_SECONDS, refresh=REFRESH_SECONDS, device=600,
                                                      interval=1))

    # "stall": "headers" holds the verification page's requests (overlaypages.hold) until the backend is cleared.
    activation = {"account_id": None, "stall": None}
    state.clear_hooks.append(lambda: activation.update(account_id=None, stall=None))

    def account_id_token(account_id, deployment_id=None):
        # The claims a verifier needs: application, client, product, sandbox and deployment, and the external
        # account the account was made with when it is one of a console or store.
        claims = {"appid": "app-" + state.args.client_id, "pfpid": "product-1", "pfsid": "sandbox-1",
                  "pfdid": deployment_id or "deployment-1", "dn": store.accounts[account_id]["display_name"]}
        for provider, external_id in store.accounts[account_id]["external"].items():
            claims.update(eat=provider, eaid=external_id, eadn="Player " + external_id, pltfm="other")
            break
        return store.id_token(state.base_url + "/vell/oauth/v2", account_id, state.args.client_id, **claims)

    # Keys served after the signing key: /control/oauth/jwks sets them (rotation, empty or missing members).
    jwks_extra = []
    state.clear_hooks.append(lambda: jwks_extra.clear())

    def account_token(account_id, scope, deployment_id=None, claims=None):
        now = time.time()
        access_seconds, refresh_seconds = lifetimes["access"], lifetimes["refresh"]
        if account_id is not None and store.accounts[account_id].get("offline"):
            # An account made with "offline" is granted offline access whatever it asked for (the sample's demo).
            names = (scope or "").split()
            scope = " ".join(names + ["offline_access"]) if "offline_access" not in names else scope
        # An external login's access token is a JSON web token naming the external account ("eat", "eaid").
        text = None
        if claims:
            text = store.id_token(state.base_url + "/vell/oauth/v2", account_id, state.args.client_id,
                                  jti=store.new_id(), **claims)
        access = store.issue("oauth_access", access_seconds, text=text, account_id=account_id,
                             client_id=state.args.client_id, scope=scope)
        body = {"access_token": access, "token_type": "bearer", "expires_in": access_seconds,
                "expires_at": shared.iso(now + access_seconds), "client_id": state.args.client_id,
                "application_id": "app-" + state.args.client_id}
        if scope:
            body["scope"] = scope
        if account_id is not None:
            body["refresh_token"] = store.issue("oauth_refresh", refresh_seconds, account_id=account_id,
                                                client_id=state.args.client_id, scope=scope)
            body["refresh_expires_in"] = refresh_seconds
            body["refresh_expires_at"] = shared.iso(now + refresh_seconds)
            body["account_id"] = account_id
            body["id_token"] = account_id_token(account_id, deployment_id)
            if deployment_id:
                body["selected_account_id"] = account_id
        return web.json_response(body)

    async def id_token_query(request, form):
        # A logged-in account asks for another account's id token with its own access token.
        caller = store.bearer(request)
        if (caller is None or caller["kind"] != "oauth_access" or not caller["active"]
                or caller["expires"] < time.time() or caller.get("account_id") is None):
            return shared.error(401, "errors.com.vaverazid.common.authentication.token_verification_failed",
                                "The access token is not valid", 1014)
        target = form.get("account_id", "")
        if target not in store.accounts:
            return shared.error(404, "errors.com.vaverazid.account.account_not_found", "No such account", 18007)
        now = time.time()
        seconds = lifetimes["access"]
        return web.json_response({
            "access_token": store.issue("oauth_access", seconds, account_id=caller["account_id"],
                                        client_id=state.args.client_id, scope=caller.get("scope")),
            "token_type": "bearer", "expires_in": seconds, "expires_at": shared.iso(now + seconds),
            "client_id": state.args.client_id, "application_id": "app-" + state.args.client_id,
            "account_id": caller["account_id"], "id_token": account_id_token(target, form.get("deployment_id"))})

    async def token(request):
        form = await request.post()
        if form.get("grant_type") == "jwt-bearer" and request.headers.get("Authorization", "").startswith("Bearer "):
            return await id_token_query(request, form)
        if not store.client_ok(request):
            return shared.bad_client()
        grant = form.get("grant_type")
        scope = form.get("scope")
        account_id = None
        claims = None
        if grant == "client_credentials":
            return account_token(None, scope)
        if grant == "password":
            account_id = store.by_username.get(form.get("username", ""))
            if account_id is None or store.accounts[account_id]["password"] != form.get("password"):
                return shared.error(400, "errors.com.vaverazid.account.invalid_account_credentials",
                                    "Sorry the account credentials you are using are invalid", 18031)
            if store.accounts[account_id].get("corrective"):
                # The account must accept new terms first: the portal page, or a device login, continues.
                continuation = store.issue("oauth_continuation", 600, account_id=account_id, provider=None,
                                           external_id=None)
                return shared.error(400, "errors.com.vaverazid.oauth.corrective_action_required",
                                    "Corrective action is required", 18206,
                                    continuationUrl=state.base_url + "/activate?continuation=" + continuation,
                                    continuation=continuation)
        elif grant in ("exchange_code", "authorization_code", "refresh_token", "device_code", "continuation_token"):
            field = {"exchange_code": "exchange_code", "authorization_code": "code", "refresh_token": "refresh_token",
                     "device_code": "device_code", "continuation_token": "continuation_token"}[grant]
            kind = {"exchange_code": "exchange_code", "authorization_code": "exchange_code",
                    "refresh_token": "oauth_refresh", "device_code": "device_code",
                    "continuation_token": "oauth_continuation"}[grant]
            record = store.take(form.get(field), kind)
            if record is None and grant == "refresh_token":
                return shared.error(400, "errors.com.vaverazid.account.auth_token.invalid_refresh_token",
                                    "The refresh token is invalid, spent, revoked or expired", 18036)
            if record is None:
                return invalid_grant("The %s is invalid or expired" % field)
            if record.get("code_challenge") is not None:
                # A code bound to a PKCE challenge needs the verifier it was made from.
                verifier = form.get("code_verifier", "")
                digest = base64.urlsafe_b64encode(hashlib.sha256(verifier.encode("ascii", "replace")).digest())
                if digest.rstrip(b"=").decode("ascii") != record["code_challenge"]:
                    return invalid_grant("The code_verifier does not match the code challenge")
            if grant == "device_code" and record.get("account_id") is None:
                return shared.error(400, "errors.com.vaverazid.account.oauth.authorization_pending",
                                    "authorization_pending", 1012)
            if grant == "device_code":
                # The token carries what the device authorization asked for.
                scope = scope or record.get("scope")
                claims = record.get("claims")
            if grant == "continuation_token":
                account_id = store.links.get((record["provider"], record["external_id"]), None)
                account_id = record.get("account_id") or account_id
                if account_id is None:
                    return invalid_grant("The continuation is not linked yet")
            else:
                account_id = record["account_id"]
            record["active"] = False
        elif grant == "external_auth":
            provider = EXTERNAL_PROVIDERS.get(form.get("external_auth_type", ""))
            external_id = form.get("external_auth_token", "")
            if provider is None or not external_id:
                return shared.error(400, "errors.com.vaverazid.common.oauth.invalid_request",
                                    "Unknown external auth type", 1013)
            account_id = next((a for a, v in store.accounts.items() if v["external"].get(provider) == external_id),
                              None)
            claims = {"eat": provider, "eaid": external_id}
            if account_id is None:
                continuation = store.issue("oauth_continuation", 600, provider=provider, external_id=external_id)
                return shared.error(400, "errors.com.vaverazid.account.oauth_external_auth_not_found",
                                    "The external account is not linked", 18206, continuation=continuation)
        elif grant == "jwt-bearer":
            try:
                claims = jwt.decode(form.get("external_auth_token", ""), store.key.public_key(),
                                    algorithms=["RS256"], audience=state.args.client_id)
            except jwt.PyJWTError:
                return invalid_grant("The assertion is not valid")
            account_id = claims["sub"]
            if account_id not in store.accounts:
                return invalid_grant("The assertion names no account")
        else:
            return shared.error(400, "errors.com.vaverazid.common.oauth.unsupported_grant_type",
                                "Unsupported grant type", 1016)
        return account_token(account_id, scope, form.get("deployment_id"), claims)

    async def token_info(request):
        form = await request.post()
        # The client's credentials, or the token itself as its bearer (how a token checks itself).
        presented = request.headers.get("Authorization", "")
        as_bearer = presented.lower().startswith("bearer ") and presented[len("bearer "):] == form.get("token")
        if not store.client_ok(request) and not as_bearer:
            return shared.bad_client()
        record = store.tokens.get(form.get("token", ""))
        if record is None or record["kind"] not in ("oauth_access", "oauth_refresh"):
            return shared.error(400, "errors.com.vaverazid.common.oauth.invalid_token", "The token is not valid", 1014)
        active = record["active"] and record["expires"] > time.time()
        body = {"active": active, "token_type": "bearer", "expires_in": max(0, int(record["expires"] - time.time())),
                "expires_at": shared.iso(record["expires"]), "account_id": record.get("account_id") or "",
                "client_id": record["client_id"], "application_id": "app-" + record["client_id"]}
        if record.get("scope"):
            body["scope"] = record["scope"]
        return web.json_response(body)

    async def revoke(request):
        # Holding the token is enough to give it up; credentials that are sent must be the client's.
        if "Authorization" in request.headers and not store.client_ok(request):
            return shared.bad_client()
        form = await request.post()
        record = store.tokens.get(form.get("token", ""))
        if record is not None:
            record["active"] = False
        return web.Response(status=200)

    async def jwks(request):
        return web.json_response({"keys": [store.public_jwk()] + jwks_extra})

    async def control_jwks(request):
        given = await request.json()
        jwks_extra[:] = given.get("extra", [])
        return web.json_response({})

    async def device_authorization(request):
        form = await request.post()
        # Sent without credentials: the client names itself in the form.
        if not store.client_ok(request) and form.get("client_id") != state.args.client_id:
            return shared.bad_client()
        user_code = "".join(c for c in store.new_id().upper() if c.isalpha())[:4] + store.new_id()[:4].upper()
        continued = store.take(form.get("continuation_token"), "oauth_continuation")
        if form.get("continuation_token") and continued is None:
            return invalid_grant("The continuation is invalid or expired")
        record = {"user_code": user_code, "account_id": None, "scope": form.get("scope")}
        if continued is not None:
            continued["active"] = False
            record["continues"] = continued
        device_code = store.issue("device_code", lifetimes["device"], **record)
        uri = state.base_url + "/activate"
        return web.json_response({"device_code": device_code, "user_code": user_code, "verification_uri": uri,
                                  "verification_uri_complete": uri + "?userCode=" + user_code,
                                  "expires_in": lifetimes["device"], "interval": lifetimes["interval"],
                                  "client_id": form.get("client_id", state.args.client_id)})

    def approve(record, account_id):
        continued = record.get("continues") or {}
        if continued.get("provider"):
            # Linking: the external account behind the continuation joins the approving account.
            store.accounts[account_id]["external"][continued["provider"]] = continued["external_id"]
            record["claims"] = {"eat": continued["provider"], "eaid": continued["external_id"]}
        account_id = account_id or continued.get("account_id")
        if account_id in store.accounts:
            store.accounts[account_id].pop("corrective", None)
        record["account_id"] = account_id

    def pending_device_code(user_code):
        for record in store.tokens.values():
            if record["kind"] == "device_code" and record.get("user_code") == user_code and record["active"]:
                return record
        return None

    async def activate_form(request):
        # The verification page: a login form whose own script fills in the account /control/oauth/activation
        # names (or the one the continuation names) and submits it, as no one types in a headless browser.
        if activation["stall"] == "headers":
            await overlaypages.hold(state, request.path)
            return web.Response(status=503)
        user_code = request.query.get("userCode", "")
        record = pending_device_code(user_code)
        account_id = activation["account_id"] or ((record or {}).get("continues") or {}).get("account_id") or ""
        return web.Response(text=(
            "<!doctype html><html><head><meta charset=\"utf-8\"><title>Sign in</title></head><body>"
            "<form id=\"login\" method=\"post\" action=\"/activate\" data-account=\"" + html.escape(account_id) + "\">"
            "<input type=\"hidden\" name=\"userCode\" value=\"" + html.escape(user_code) + "\">"
            "<input name=\"account\" id=\"account\"><button>Sign in</button></form>"
            "<script>var form = document.getElementById('login');"
            "document.getElementById('account').value = form.getAttribute('data-account');"
            "form.submit();</script></body></html>"), content_type="text/html")

    async def activate(request):
        # The form submitted: the account given (else the one set or the continuation's) confirms the code, and the
        # page tells the portal's "auth" object that the login is done.
        form = await request.post()
        user_code = form.get("userCode") or request.query.get("userCode")
        record = pending_device_code(user_code)
        if record is not None:
            account_id = (form.get("account") or activation["account_id"]
                          or (record.get("continues") or {}).get("account_id"))
            if account_id:
                approve(record, account_id)
                return overlaypages.steps_page("Signed in", "auth", [{"call": "completeLogin", "args": []}])
        return overlaypages.steps_page("Unknown code", "auth", [], status=404, body="Unknown code")

    # Every exchange code issued, with the PKCE challenge and method it was asked with; POST /control/oauth/exchange
    # makes the next request fail ({"next": "fail"}) or wait until the backend is cleared ({"next": "hang"}).
    exchanges = {"issued": [], "next": None, "release": asyncio.Event()}

    def clear_exchanges():
        exchanges["issued"].clear()
        exchanges["next"] = None
        exchanges["release"].set()
        exchanges["release"] = asyncio.Event()

    state.clear_hooks.append(clear_exchanges)

    async def exchange(request):
        record = store.bearer(request)
        if record is None or record["kind"] != "oauth_access" or record.get("account_id") is None:
            return shared.bad_token()
        planned, exchanges["next"] = exchanges["next"], None
        if planned == "hang":
            try:
                await asyncio.wait_for(exchanges["release"].wait(), 60)
            except asyncio.TimeoutError:
                pass
            return shared.error(503, "errors.com.vaverazid.common.server_error", "Held", 1000)
        if planned == "fail":
            return shared.error(400, "errors.com.vaverazid.common.oauth.invalid_request", "Refused by the test", 1013)
        code = store.issue("exchange_code", 300, account_id=record["account_id"])
        exchanges["issued"].append({"code": code, "accountId": record["account_id"],
                                    "consumingClientId": request.query.get("consumingClientId"),
                                    "codeChallenge": request.query.get("codeChallenge"),
                                    "codeChallengeMethod": request.query.get("codeChallengeMethod")})
        return web.json_response({"expiresInSeconds": 300, "code": code, "creatingClientId": record["client_id"],
                                  "consumingClientId": request.query.get("consumingClientId", "")})

    async def control_exchange(request):
        if request.method == "POST":
            given = await request.json()
            exchanges["next"] = given.get("next")
            return web.json_response({"next": exchanges["next"]})
        return web.json_response(exchanges["issued"])

    async def external_auths(request):
        record = store.bearer(request)
        if record is None or record["kind"] != "oauth_access" or record.get("account_id") is None:
            return shared.bad_token()
        form = await request.post()
        continuation = store.take(form.get("continuation"), "oauth_continuation")
        if continuation is None:
            return invalid_grant("The continuation is invalid or expired")
        store.accounts[record["account_id"]]["external"][continuation["provider"]] = continuation["external_id"]
        continuation["account_id"] = record["account_id"]
        return web.json_response({})

    # Every account lookup with its ids, and the most that ran at once; a set delay holds the answers.
    lookups = {"log": [], "running": 0, "most": 0, "delay": 0.0}

    def linked_of(account):
        if "linked" in account:
            return account["linked"]
        return [{"identityProviderId": p, "accountId": v, "displayName": v} for p, v in account["external"].items()]

    async def sdk_accounts(request):
        if store.bearer(request) is None:
            return shared.bad_token()
        wanted = request.query.getall("accountId", [])
        external = request.query.getall("externalAccountId", [])
        names = request.query.getall("displayName", [])
        provider = request.query.get("identityProviderId")
        lookups["log"].append({"accountIds": wanted, "externalAccountIds": external, "displayNames": names,
                               "identityProviderId": provider})
        lookups["running"] += 1
        lookups["most"] = max(lookups["most"], lookups["running"])
        try:
            if lookups["delay"]:
                await asyncio.sleep(lookups["delay"])
        finally:
            lookups["running"] -= 1
        wanted, external, names = set(wanted), {e.lower() for e in external}, set(names)
        found = []
        for account_id, account in store.accounts.items():
            linked = linked_of(account)
            hit = account_id in wanted or (account["display_name"] in names and account["display_name"] != "")
            hit = hit or any((link.get("accountId") or "").lower() in external and
                             (provider is None or link.get("identityProviderId") == provider) for link in linked)
            if not hit:
                continue
            entry = {"accountId": account_id, "preferredLanguage": account["language"], "country": account["country"],
                     "linkedAccounts": linked}
            if account["display_name"] is not None:
                entry["displayName"] = account["display_name"]
            found.append(entry)
        return web.json_response(found)

    # Seeds what an account shows: display name (null: none), language, country, linked accounts.
    async def control_account_info(request):
        given = await request.json()
        account = store.accounts[given["accountId"]]
        for key, field in (("displayName", "display_name"), ("preferredLanguage", "language"), ("country", "country")):
            if key in given:
                account[field] = given[key]
        if "linkedAccounts" in given:
            account["linked"] = given["linkedAccounts"]
        return web.json_response({})

    async def control_lookups(request):
        if request.method == "POST":
            given = await request.json()
            lookups["delay"] = float(given.get("delay", 0))
            return web.json_response({})
        return web.json_response({"log": lookups["log"], "most": lookups["most"]})

    state.clear_hooks.append(lambda: lookups.update({"log": [], "running": 0, "most": 0, "delay": 0.0}))

    async def control_account(request):
        given = await request.json()
        # "accountId" gives the account the id it had before (a restart in place); else a new one.
        account_id = store.add_account(given.get("username"), given.get("password"), given.get("display_name", ""),
                                       given.get("external"), given.get("accountId"))
        if given.get("offline"):
            store.accounts[account_id]["offline"] = True
        return web.json_response({"accountId": account_id})

    async def control_device(request):
        given = await request.json()
        for record in store.tokens.values():
            if record["kind"] == "device_code" and record.get("user_code") == given.get("user_code"):
                approve(record, given.get("accountId"))
                return web.json_response({"approved": True})
        return web.json_response({"approved": False}, status=404)

    async def control_activation(request):
        given = await request.json()
        activation["account_id"] = given.get("accountId")
        activation["stall"] = given.get("stall")
        return web.json_response(activation)

    async def control_corrective(request):
        given = await request.json()
        store.accounts[given["accountId"]]["corrective"] = True
        return web.json_response({})

    async def control_lifetimes(request):
        given = await request.json()
        lifetimes["access"] = int(given.get("access", ACCESS_SECONDS))
        lifetimes["refresh"] = int(given.get("refresh", REFRESH_SECONDS))
        lifetimes["device"] = int(given.get("device", 600))
        lifetimes["interval"] = int(given.get("interval", 1))
        return web.json_response(lifetimes)

    base = "/vell/oauth/v2"
    app.router.add_post(base + "/token", token, name="oauth-token")
    app.router.add_post(base + "/tokenInfo", token_info, name="oauth-token-info")
    app.router.add_post(base + "/revoke", revoke, name="oauth-revoke")
    app.router.add_get(base + "/.well-known/jwks.json", jwks, name="oauth-jwks")
    app.router.add_post("/control/oauth/jwks", control_jwks, name="control-oauth-jwks")
    app.router.add_post(base + "/deviceAuthorization", device_authorization, name="oauth-device")
    app.router.add_get(base + "/exchange", exchange, name="oauth-exchange")
    app.router.add_get("/control/oauth/exchange", control_exchange, name="control-oauth-exchange")
    app.router.add_post("/control/oauth/exchange", control_exchange, name="control-oauth-exchange-set")
    app.router.add_post("/vell/id/v2/externalAuths", external_auths, name="oauth-external-auths")
    app.router.add_get("/vell/id/v2/sdk/accounts", sdk_accounts, name="oauth-accounts")
    app.router.add_post("/control/accounts", control_account, name="control-accounts")
    app.router.add_post("/control/accounts/info", control_account_info, name="control-accounts-info")
    app.router.add_get("/control/accounts/lookups", control_lookups, name="control-accounts-lookups")
    app.router.add_post("/control/accounts/lookups", control_lookups, name="control-accounts-lookups-set")
    app.router.add_post("/control/oauth/device", control_device, name="control-oauth-device")
    app.router.add_post("/control/oauth/activation", control_activation, name="control-oauth-activation")
    app.router.add_post("/control/oauth/corrective", control_corrective, name="control-oauth-corrective")
    app.router.add_get("/activate", activate_form, name="oauth-activate-form")
    app.router.add_post("/activate", activate, name="oauth-activate")
    app.router.add_post("/control/oauth/lifetimes", control_lifetimes, name="control-oauth-lifetimes")
    return ["OAuth", "AccountsVellId"]
