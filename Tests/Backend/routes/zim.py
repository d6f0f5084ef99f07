"""The child-safety service ("ZIM"): user records per product user (date of birth, minor flag, parent e-mail,
named permissions GRANTED, REJECTED or PENDING), permission requests and the age gate. Every route wants a TAVAuth
access token as bearer (401 without one); the user routes serve only the bearer's own product user (403 for another).
Records live in memory per run. PUT /control/zim/users/{id}/permissions plays the parent answering a request: the
statuses are merged and a trusted "zim_permissionupdate" message with the user's record (zimUserId, dateOfBirth,
isMinor, permissions, parentEmail) goes to every messaging channel of the user. PUT /control/zim/parent
{"answers": {name: status}, "delay": seconds} is the sample's parent: a later request naming one of those permissions
is answered that way, pushed likewise, after the delay."""
import asyncio
import datetime
import json
import uuid

from aiohttp import web

from routes import accounts as shared
from routes.push import push_to_channels

CONSENT_AGE = {"US": 13, "DE": 16}
COUNTRY = "US"


def error(status, code, message, numeric):
    return web.Response(status=status, content_type="application/json",
                        text=json.dumps({"errorCode": code, "errorMessage": message, "numericErrorCode": numeric}))


def parse_date(text):
    try:
        return datetime.datetime.strptime(text, "%Y-%m-%dT%H:%M:%S.%fZ")
    except (TypeError, ValueError):
        return None


def age_on(birth, today):
    return today.year - birth.year - ((today.month, today.day) < (birth.month, birth.day))


def setup(app, state):
    state.zim_users = {}
    state.zim_parent = {"answers": {}, "delay": 0.0}

    def clear():
        state.zim_parent = {"answers": {}, "delay": 0.0}

    state.clear_hooks.append(clear)

    def bearer(request):
        """The TAVAuth token record of the request, or None."""
        header = request.headers.get("Authorization", "")
        if not header.startswith("Bearer "):
            return None
        return shared.get(state).take(header[len("Bearer "):], "tav_access")

    def refused(request):
        """An error answer unless the bearer is the path's product user."""
        record = bearer(request)
        if record is None:
            return error(401, "errors.com.vaverazid.common.authentication.token_verification_failed",
                         "TAVAuth access token wanted", 1014)
        if record.get("product_user_id") != request.match_info["userId"]:
            return error(403, "errors.com.vaverazid.common.insufficient_privileges",
                         "A user's record is the user's own", 1023)
        return None

    def user_or_404(request):
        user = state.zim_users.get(request.match_info["userId"])
        if user is None:
            return None, error(404, "error.com.vaverazid.identity.zim.integration.user_not_found", "User not found", 32001)
        return user, None

    async def create_user(request):
        user_id = request.match_info["userId"]
        if not user_id:
            return error(400, "errors.com.vaverazid.common.invalid_parameter", "userId is required", 1001)
        failed = refused(request)
        if failed is not None:
            return failed
        try:
            body = await request.json()
        except ValueError:
            body = None
        if not isinstance(body, dict) or not isinstance(body.get("parentEmail"), str):
            return error(400, "errors.com.vaverazid.common.invalid_parameter", "parentEmail is required", 1001)
        user = state.zim_users.get(user_id)
        if "dateOfBirth" in body:
            birth = parse_date(body["dateOfBirth"])
            if birth is None:
                return error(400, "errors.com.vaverazid.common.invalid_parameter", "dateOfBirth is invalid", 1001)
        elif user is None:
            return error(400, "errors.com.vaverazid.common.invalid_parameter", "dateOfBirth is required", 1001)
        if user is None:
            user = {"tavUserId": user_id, "zimUserId": uuid.uuid4().hex, "permissions": {}}
            state.zim_users[user_id] = user
        if "dateOfBirth" in body:
            user["dateOfBirth"] = body["dateOfBirth"]
            user["isMinor"] = age_on(birth, datetime.datetime.utcnow()) < CONSENT_AGE[COUNTRY]
        user["parentEmail"] = body["parentEmail"]
        return web.json_response(user)

    async def get_permissions(request):
        failed = refused(request)
        if failed is not None:
            return failed
        user, failed = user_or_404(request)
        return failed if failed is not None else web.json_response(user)

    async def request_permissions(request):
        failed = refused(request)
        if failed is not None:
            return failed
        user, failed = user_or_404(request)
        if failed is not None:
            return failed
        try:
            body = await request.json()
        except ValueError:
            body = None
        names = body.get("permissions") if isinstance(body, dict) else None
        if not isinstance(names, list) or not all(isinstance(n, str) for n in names):
            return error(400, "errors.com.vaverazid.common.invalid_parameter", "permissions is required", 1001)
        for name in names:
            user["permissions"].setdefault(name, "PENDING")
        answers = {name: state.zim_parent["answers"][name] for name in names if name in state.zim_parent["answers"]}
        if answers:
            asyncio.ensure_future(parent_answers(user, answers, state.zim_parent["delay"]))
        return web.Response(status=204)

    async def age_gate(request):
        if bearer(request) is None:
            return error(401, "errors.com.vaverazid.common.authentication.token_verification_failed",
                         "TAVAuth access token wanted", 1014)
        answer = {"country": COUNTRY, "consentAgeForCountry": CONSENT_AGE[COUNTRY]}
        text = request.query.get("dateOfBirth")
        if text is not None:
            birth = parse_date(text)
            if birth is None:
                return error(400, "errors.com.vaverazid.common.invalid_parameter", "dateOfBirth is invalid", 1001)
            answer["age"] = age_on(birth, datetime.datetime.utcnow())
            answer["isMinor"] = answer["age"] < CONSENT_AGE[COUNTRY]
        return web.json_response(answer)

    async def parent_answer(user, answers):
        """Merges the parent's {name: status} and pushes the record; the number of deliveries."""
        user["permissions"].update(answers)
        payload = {key: user[key] for key in ("zimUserId", "dateOfBirth", "isMinor", "permissions", "parentEmail")
                   if key in user}
        return await push_to_channels(state, user["tavUserId"], {"to": user["tavUserId"],
                                                                 "type": "zim_permissionupdate", "payload": payload})

    async def parent_answers(user, answers, delay):
        await asyncio.sleep(delay)
        await parent_answer(user, answers)

    async def answer_permissions(request):
        user, failed = user_or_404(request)
        if failed is not None:
            return failed
        pushed = await parent_answer(user, await request.json())
        return web.json_response(dict(user, pushed=pushed))

    async def set_parent(request):
        given = await request.json()
        state.zim_parent = {"answers": dict(given.get("answers") or {}), "delay": float(given.get("delay", 0.0))}
        return web.json_response(state.zim_parent)

    app.router.add_post("/v1/users/{userId:[^/]*}", create_user, name="zim-create-user")
    app.router.add_get("/v1/users/{userId:[^/]*}/permissions", get_permissions, name="zim-permissions")
    app.router.add_post("/v1/users/{userId:[^/]*}/permissions/request", request_permissions,
                        name="zim-request-permissions")
    app.router.add_get("/v1/country/ageGateInfo", age_gate, name="zim-age-gate")
    app.router.add_put("/control/zim/users/{userId}/permissions", answer_permissions, name="control-zim-permissions")
    app.router.add_put("/control/zim/parent", set_parent, name="control-zim-parent")
    return ["ZIM"]
