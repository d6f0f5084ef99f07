"""The anti-cheat service ("AntiCheat"): client messages relayed one at a time (the answer is kind, R, record, P,
payload with the "X-Session-ID" and "X-Tav-Pyx-Cookie" headers; /control/anticheat/client-messages lists them), the
server's FlatBuffers batches (each message answered by its id:
an initial message with a session, a cookie and a fresh token, a register message with its session key, later ones
with a deliver record; /control/anticheat/script replaces the next answers, by message type when given), and the
game status ("serverKick" from /control/anticheat/status). /control/anticheat/batches lists every batch's ids,
payload sizes, types, sequences and cookies."""
import hashlib
import json
import os
import secrets
import struct
import sys

from aiohttp import web

OCTETS = "application/octet-stream"

# flatc's Python output of the library's schemas (the build names its folder) and python3-flatbuffers.
_SCHEMA_DIR = os.environ.get("TAV_FLATBUFFERS_PYTHON_DIR")
if _SCHEMA_DIR and _SCHEMA_DIR not in sys.path:
    sys.path.insert(0, _SCHEMA_DIR)
try:
    import flatbuffers
    from TavAntiCheat import ClientMessageAnswer as CMA
    from TavAntiCheat import ClientMessageBatchRequest as CMBR
    from TavAntiCheat import ClientMessageBatchResponse as CMBS
except ImportError:  # the batch route then answers 500
    flatbuffers = None

# The client relay's query names, in the order the client sends them.
CLIENT_QUERY_ORDER = ["playerName", "clientIp", "playerFlags", "sessionId", "gameSessionId", "sn"]
SESSION_KEY_RECORD = 10012
RETRY_AFTER_RECORD = 10001
BAN_RECORD = 10002


class ClientBatch:
    """A decoded ClientMessageBatchRequest: each entry's id, sequence, cookie, payload and the payload's type."""

    def __init__(self, body):
        self.messages = []
        self.error = None
        if flatbuffers is None:
            self.error = "the batch schema is not available (TAV_FLATBUFFERS_PYTHON_DIR)"
            return
        try:
            root = CMBR.ClientMessageBatchRequest.GetRootAs(body, 0)
            for index in range(root.MessagesLength()):
                entry = root.Messages(index)
                payload = bytes(entry.Payload(i) for i in range(entry.PayloadLength()))
                cookie = entry.Cookie()
                self.messages.append({
                    "id": entry.MessageId(), "sequence": entry.Sequence(),
                    "cookie": cookie.decode() if cookie else "", "payload": payload,
                    "type": struct.unpack_from("<I", payload, 4)[0] if len(payload) >= 8 else -1})
        except Exception as failure:  # noqa: BLE001 - any decoding failure is the client's fault
            self.error = "undecodable batch: %s" % failure


def typed_record(kind, body):
    return struct.pack("<II", kind, 0) + body


def answer_message(state, message, route="batch"):
    """The answer element for one message (None: left out), from the script or the client protocol. A script entry
    with "route" ("batch" or "client") is taken only by that route, one with "session" only for that session id."""
    scripted = None
    for index, entry in enumerate(state.anticheat_script):
        if entry.get("route", route) != route:
            continue
        if "session" in entry and entry["session"] != message.get("session"):
            continue
        if entry.get("type") in (None, message["type"]):
            scripted = state.anticheat_script.pop(index)
            break
    if scripted is not None:
        if scripted.get("omit"):
            return None
        record = None
        if "retryAfterMs" in scripted:
            record = typed_record(RETRY_AFTER_RECORD, struct.pack("<I", int(scripted["retryAfterMs"])))
        if "banValue" in scripted:
            text = scripted.get("banText", "").encode()
            record = typed_record(BAN_RECORD, struct.pack("<Q", int(scripted["banValue"])) + text + b"\x00")
        if "ackId" in scripted:
            message = dict(message, id=int(scripted["ackId"]))
        return {"ack": message["id"], "kind": int(scripted.get("kind", 0)), "record": record,
                "payload": bytes.fromhex(scripted.get("payload", "")), "cookie": scripted.get("cookie"),
                "session": scripted.get("newSession"), "body": scripted.get("body")}
    if message["type"] == 11:
        session = "acs-" + secrets.token_hex(8)
        cookie = "c-" + secrets.token_hex(8)
        token = secrets.token_bytes(32)
        state.anticheat_sessions[cookie] = {"session": session, "token": token, "key": secrets.token_bytes(16),
                                            "messages": [message["id"]]}
        payload = bytearray(80)
        struct.pack_into("<III", payload, 0, 1, 12, 1)
        payload[32:64] = token
        return {"ack": message["id"], "kind": 0, "session": session, "cookie": cookie, "payload": bytes(payload)}
    client = state.anticheat_sessions.get(message["cookie"])
    if client is None:
        return {"ack": message["id"], "kind": 2}
    client["messages"].append(message["id"])
    deliver = bytearray(16)
    struct.pack_into("<IIII", deliver, 0, 1, 20, 0, message["sequence"])
    if message["type"] == 13:
        return {"ack": message["id"], "kind": 0, "payload": bytes(deliver),
                "record": typed_record(SESSION_KEY_RECORD, client["key"])}
    return {"ack": message["id"], "kind": 0, "payload": bytes(deliver)}


def batch_response(answers):
    builder = flatbuffers.Builder(1024)
    elements = []
    for answer in answers:
        offsets = {}
        for name in ("session", "cookie"):
            if answer.get(name):
                offsets[name] = builder.CreateString(answer[name])
        for name in ("payload", "record"):
            if answer.get(name):
                offsets[name] = builder.CreateByteVector(answer[name])
        CMA.ClientMessageAnswerStart(builder)
        CMA.ClientMessageAnswerAddAckId(builder, answer["ack"])
        CMA.ClientMessageAnswerAddKind(builder, answer["kind"])
        if "session" in offsets:
            CMA.ClientMessageAnswerAddSessionId(builder, offsets["session"])
        if "cookie" in offsets:
            CMA.ClientMessageAnswerAddCookie(builder, offsets["cookie"])
        if "payload" in offsets:
            CMA.ClientMessageAnswerAddPayload(builder, offsets["payload"])
        if "record" in offsets:
            CMA.ClientMessageAnswerAddRecord(builder, offsets["record"])
        elements.append(CMA.ClientMessageAnswerEnd(builder))
    CMBS.ClientMessageBatchResponseStartAnswersVector(builder, len(elements))
    for element in reversed(elements):
        builder.PrependUOffsetTRelative(element)
    vector = builder.EndVector()
    CMBS.ClientMessageBatchResponseStart(builder)
    CMBS.ClientMessageBatchResponseAddAnswers(builder, vector)
    builder.Finish(CMBS.ClientMessageBatchResponseEnd(builder))
    return bytes(builder.Output())


def error(status, code, message, numeric):
    return web.Response(status=status, content_type="application/json",
                        text=json.dumps({"errorCode": code, "errorMessage": message, "numericErrorCode": numeric}))


def setup(app, state):
    state.anticheat_server_kick = False
    # The batch service: sessions by cookie, the request log of batches, and scripted answers taken in order.
    state.anticheat_client_messages = []
    state.anticheat_sessions = {}
    state.anticheat_batches = []
    state.anticheat_script = []

    def clear():
        state.anticheat_client_messages.clear()
        state.anticheat_sessions.clear()
        state.anticheat_batches.clear()
        state.anticheat_script.clear()
        state.anticheat_server_kick = False
    state.clear_hooks.append(clear)

    async def client_message(request):
        """The client's own relay: one runtime message, answered as kind, R, record, P, payload (little-endian),
        with the session id and cookie headers; the query must come in the client's order."""
        for name in ("playerName", "playerFlags", "sessionId"):
            if name not in request.query:
                return error(400, "errors.com.vaverazid.common.invalid_parameter", "%s is required" % name, 1001)
        order = [name for name in request.query.keys() if name in CLIENT_QUERY_ORDER]
        if order != sorted(order, key=CLIENT_QUERY_ORDER.index):
            return error(400, "errors.com.vaverazid.common.invalid_parameter", "query out of order", 1001)
        try:
            int(request.query["playerFlags"])
        except ValueError:
            return error(400, "errors.com.vaverazid.common.invalid_parameter", "playerFlags is not a number", 1001)
        if request.headers.get("Content-Type") != OCTETS:
            return error(415, "errors.com.vaverazid.common.unsupported_media_type", "octet-stream expected", 1006)
        body = await request.read()
        session = request.query["sessionId"]
        cookie = request.headers.get("x-tav-pyx-cookie", "")
        state.anticheat_client_messages.append({"query": request.query_string, "cookie": cookie, "size": len(body),
                                                "type": struct.unpack_from("<I", body, 4)[0] if len(body) >= 8
                                                else -1})
        message = {"id": len(state.anticheat_client_messages), "payload": body, "cookie": cookie,
                   "session": session, "type": struct.unpack_from("<I", body, 4)[0] if len(body) >= 8 else -1,
                   "sequence": struct.unpack_from("<I", body, 12)[0] if len(body) >= 16 else 0}
        answer = answer_message(state, message, "client") or {"kind": 5}
        headers = {"X-Session-ID": answer.get("session") or session,
                   "X-Tav-Pyx-Cookie": answer.get("cookie") or cookie}
        if answer.get("body") is not None:
            reply = bytes.fromhex(answer["body"])
        else:
            record = answer.get("record") or b""
            payload = answer.get("payload") or b""
            reply = struct.pack("<II", answer["kind"], len(record)) + record + struct.pack("<I", len(payload)) + payload
        return web.Response(status=200, body=reply, content_type=OCTETS,
                            headers={name: value for name, value in headers.items() if value})

    async def client_messages(request):
        return web.json_response(state.anticheat_client_messages)

    async def client_message_batch(request):
        if request.headers.get("Content-Type") != OCTETS:
            return error(415, "errors.com.vaverazid.common.unsupported_media_type", "octet-stream expected", 1006)
        body = await request.read()
        batch = ClientBatch(body)
        if batch.error:
            return error(400, "errors.com.vaverazid.anticheat.invalid_batch", batch.error, 1001)
        state.anticheat_batches.append({"ids": [m["id"] for m in batch.messages],
                                        "sizes": [len(m["payload"]) for m in batch.messages],
                                        "types": [m["type"] for m in batch.messages],
                                        "sequences": [m["sequence"] for m in batch.messages],
                                        "cookies": [m["cookie"] for m in batch.messages]})
        answers = []
        for message in batch.messages:
            answer = answer_message(state, message)
            if answer is not None:
                answers.append(answer)
        return web.Response(status=200, body=batch_response(answers), content_type=OCTETS)

    async def script(request):
        state.anticheat_script.extend(await request.json())
        return web.json_response({"queued": len(state.anticheat_script)})

    async def batches(request):
        return web.json_response(state.anticheat_batches)

    async def sessions(request):
        return web.json_response({cookie: {"session": s["session"], "token": s["token"].hex(), "key": s["key"].hex(),
                                           "messages": s["messages"]}
                                  for cookie, s in state.anticheat_sessions.items()})

    async def game_status(request):
        return web.json_response({"serverKick": state.anticheat_server_kick})

    async def set_status(request):
        state.anticheat_server_kick = bool((await request.json()).get("serverKick"))
        return web.json_response({})

    app.router.add_post("/v6/games/client/message/", client_message, name="anticheat-message")
    app.router.add_post("/v7/games/client/message/", client_message_batch, name="anticheat-batch")
    app.router.add_get("/v6/service/status/", game_status, name="anticheat-status")
    app.router.add_put("/control/anticheat/status", set_status, name="control-anticheat-status")
    app.router.add_post("/control/anticheat/script", script, name="control-anticheat-script")
    app.router.add_get("/control/anticheat/batches", batches, name="control-anticheat-batches")
    app.router.add_get("/control/anticheat/sessions", sessions, name="control-anticheat-sessions")
    app.router.add_get("/control/anticheat/client-messages", client_messages, name="control-anticheat-client-messages")
    return ["AntiCheat"]
