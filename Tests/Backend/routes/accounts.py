"""What the two account services (OAuth and TAVAuth) share for one run: accounts with password credentials and
external accounts per provider, product users with their linked accounts and device ids, every token issued, and the
RSA key (made at start, by python3-cryptography) that signs the RS256 id tokens (python3-jwt)."""
import base64
import datetime
import json
import secrets
import time

import jwt
from aiohttp import web
from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import rsa

from routes import kept


def b64url_uint(number):
    raw = number.to_bytes((number.bit_length() + 7) // 8, "big")
    return base64.urlsafe_b64encode(raw).rstrip(b"=").decode()


def iso(seconds):
    return datetime.datetime.fromtimestamp(seconds, datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%S.000Z")


def error(status, code, message, numeric, **extra):
    body = {"errorCode": code, "errorMessage": message, "numericErrorCode": numeric}
    body.update(extra)
    return web.Response(status=status, content_type="application/json", text=json.dumps(body))


def bad_client():
    return error(401, "errors.com.vaverazid.common.oauth.invalid_client", "Invalid client credentials", 1011)


def bad_token():
    return error(401, "errors.com.vaverazid.common.authentication.token_verification_failed",
                 "Invalid or unknown token", 1014)


class Accounts:
    def __init__(self, args):
        self.args = args
        self.key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
        self.kid = "test-" + secrets.token_hex(4)
        # account id -> {"username", "password", "display_name", "country", "language", "external": {provider: id}}
        self.accounts = {}
        self.by_username = {}
        # product user id -> {"accounts": [{"accountId", "identityProviderId", "displayName", "lastLogin"}]}
        self.product_users = {}
        # (provider, external account id) -> product user id
        self.links = {}
        # device id access token -> device key; device key -> product user id (once logged in)
        self.device_tokens = {}
        # token text -> record of what it was issued for
        self.tokens = {}

    # ---- what a restart in place keeps: the product users, their links and device-id credentials, and the key the
    # id tokens are signed with; every other token is forgotten, and the accounts come again with the set-up ----------
    def dump(self):
        pem = self.key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                     serialization.NoEncryption()).decode()
        return {"key": pem, "kid": self.kid, "productUsers": self.product_users, "links": kept.rows(self.links),
                "deviceTokens": self.device_tokens,
                "deviceCredentials": {text: record for text, record in self.tokens.items()
                                      if record["kind"] == "device_access"}}

    def load(self, given):
        self.key = serialization.load_pem_private_key(given["key"].encode(), password=None)
        self.kid = given["kid"]
        self.product_users.clear()
        self.product_users.update(given["productUsers"])
        kept.replace(self.links, given["links"])
        self.device_tokens.clear()
        self.device_tokens.update(given["deviceTokens"])
        self.tokens.update(given["deviceCredentials"])

    # ---- identity ------------------------------------------------------------------------------------------------
    def client_ok(self, request):
        expected = "Basic " + base64.b64encode(
            ("%s:%s" % (self.args.client_id, self.args.client_secret)).encode()).decode()
        return request.headers.get("Authorization") == expected

    def bearer(self, request):
        header = request.headers.get("Authorization", "")
        if not header.startswith("Bearer "):
            return None
        return self.tokens.get(header[len("Bearer "):])

    def new_id(self):
        return secrets.token_hex(16)

    def add_account(self, username, password, display_name, external, account_id=None):
        account_id = account_id or self.new_id()
        self.accounts[account_id] = {"username": username, "password": password, "display_name": display_name,
                                     "external": dict(external or {}), "country": "FI", "language": "en"}
        if username:
            self.by_username[username] = account_id
        return account_id

    def issue(self, kind, lifetime, text=None, **record):
        text = text or secrets.token_urlsafe(24)
        record.update({"kind": kind, "expires": time.time() + lifetime, "active": True})
        self.tokens[text] = record
        return text

    def take(self, text, kind):
        record = self.tokens.get(text or "")
        if record is None or record["kind"] != kind or not record["active"] or record["expires"] < time.time():
            return None
        return record

    def public_jwk(self):
        numbers = self.key.public_key().public_numbers()
        return {"kty": "RSA", "e": b64url_uint(numbers.e), "use": "sig", "kid": self.kid, "alg": "RS256",
                "n": b64url_uint(numbers.n)}

    def id_token(self, issuer, subject, audience, **claims):
        now = int(time.time())
        payload = {"iss": issuer, "sub": subject, "aud": audience, "iat": now, "exp": now + 3600}
        payload.update(claims)
        return jwt.encode(payload, self.key, algorithm="RS256", headers={"kid": self.kid})

    # ---- product users -------------------------------------------------------------------------------------------
    def link(self, product_user_id, provider, external_id, display_name=None):
        user = self.product_users.setdefault(product_user_id, {"accounts": []})
        user["accounts"] = [a for a in user["accounts"]
                            if not (a["identityProviderId"] == provider and a["accountId"] == external_id)]
        entry = {"accountId": external_id, "identityProviderId": provider, "lastLogin": iso(time.time())}
        if not display_name and provider == "vaverazid" and external_id in self.accounts:
            # The backend's own accounts report their display name.
            display_name = self.accounts[external_id]["display_name"]
        if display_name:
            entry["displayName"] = display_name
        user["accounts"].append(entry)
        self.links[(provider, external_id)] = product_user_id

    def display_name_of(self, product_user_id):
        """The first display name among the product user's linked accounts, else ""."""
        for account in self.product_users.get(product_user_id, {}).get("accounts", []):
            if account.get("displayName"):
                return account["displayName"]
        return ""

    def unlink(self, product_user_id, provider, external_id):
        self.links.pop((provider, external_id), None)
        user = self.product_users.get(product_user_id)
        if user:
            user["accounts"] = [a for a in user["accounts"]
                                if not (a["identityProviderId"] == provider and a["accountId"] == external_id)]


def get(state):
    if not hasattr(state, "accounts"):
        state.accounts = Accounts(state.args)
    return state.accounts
