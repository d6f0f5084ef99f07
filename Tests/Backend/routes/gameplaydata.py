"""The anti-cheat gameplay-data service: GET /anticheat/gameplay, a wss WebSocket under the sub-protocol
"kessrow-v001" whose upgrade needs a bearer "Authorization" (a token the backend issued, or one accepted through the
control route). Every binary message is decoded by the wire form's own field list below, independent of the
library's schema: the envelope (version, compression, payload), the payload decompressed with lz4.block at a maximum
size when compressed, then the inner message and every table in it. Each decoded table is a dict of its fields
(defaults applied) plus "_fields", the ids present in the buffer. The URL is handed out as "Url" of
"AntiCheat.GameplayData" in the served SDK configuration.

Control routes:
  GET  /control/anticheat/gameplay            -> {"upgrades": [{"headers", "protocol"}], "messages": [...], "open"}
  POST /control/anticheat/gameplay/accept     {"token"}: a bearer token the upgrade accepts
  POST /control/anticheat/gameplay/refuse     {"statuses": [...]}: the next upgrades are refused with these
  POST /control/anticheat/gameplay/send       {"ping": id} | {"pong": id} | {"error": text or null} |
                                              {"bytes": n}: sent to every open socket (bytes: n zero bytes)
  POST /control/anticheat/gameplay/close      {"code"}: every open socket is closed
"""
import struct

from aiohttp import WSMsgType, web

from routes import accounts as shared

try:
    import flatbuffers
    from flatbuffers import number_types as N
    from flatbuffers.table import Table
    import lz4.block
except ImportError:  # the route then answers 500
    flatbuffers = None

MAX_UNCOMPRESSED = 1 << 22

# ---- The wire form: per table, its fields by id: (name, kind[, argument, default]) ---------------------------------
# kinds: scalar flags with default, "string", "struct" (format), "table", "vtable" (vector of tables),
# "vscalar" (vector of scalars), "union" (type field's union map), "utype" (a union's type byte).
V3 = ("struct", "<3f")
V4 = ("struct", "<4f")
TABLES = {
    "GameplayEnvelope": [("version", N.Int16Flags, 1), ("compression", N.Int16Flags, 1),
                         ("payload", "vscalar", N.Uint8Flags)],
    "GameplayMessage": [("message_type", "utype", None, 0), ("message", "union", "GameplayMessageBody")],
    "SessionStart": [("protocol_version", N.Int16Flags, 0), ("protocol_revision", N.Int16Flags, 1),
                     ("session_kind", N.Int16Flags, 1), ("server_name", "string"),
                     ("events", "vtable", "EventDefinition"), ("instance_id", "string")],
    "EventDefinition": [("event_id", N.Uint32Flags, 0), ("event_name", "string"),
                        ("params", "vtable", "ParamDefinition")],
    "ParamDefinition": [("param_type", N.Int32Flags, 3), ("param_name", "string")],
    "PingPong": [("is_pong", N.BoolFlags, False), ("identifier", N.Uint64Flags, 0)],
    "PlayerList": [("players", "vtable", "PlayerInfo")],
    "PlayerInfo": [("player_number", N.Uint32Flags, 0), ("account_id", "string"), ("backend_session_id", "string"),
                   ("client_type", N.Uint8Flags, 0), ("client_input_kind", N.Uint8Flags, 0),
                   ("client_platform", N.Int16Flags, 0), ("client_detail_flags", N.Int32Flags, 0),
                   ("user_id", "string")],
    "PlayersRemoved": [("player_numbers", "vscalar", N.Uint32Flags)],
    "BackendError": [("message", "string")],
    "Snapshot": [("snapshot_type", N.Int16Flags, 1), ("sequence", N.Uint32Flags, 0), ("window_ms", N.Uint32Flags, 0),
                 ("window_start_ms", N.Uint64Flags, 0), ("session", "table", "SnapshotSession"),
                 ("players", "vtable", "PlayerSnapshot"), ("window_ticks", N.Uint32Flags, 0),
                 ("window_start_tick", N.Uint64Flags, 0)],
    "SnapshotSession": [("round_starts", "vtable", "GameRoundStart"), ("round_ends", "vtable", "GameRoundEnd"),
                        ("events", "vtable", "LoggedEvent")],
    "GameRoundStart": [("time_ms", N.Uint64Flags, 0), ("round_start_text_a", "string"),
                       ("round_start_text_b", "string"), ("round_start_text_c", "string"),
                       ("round_start_value", N.Uint32Flags, 0), ("tick", N.Uint64Flags, 0)],
    "GameRoundEnd": [("time_ms", N.Uint64Flags, 0), ("round_end_value", N.Uint32Flags, 0), ("tick", N.Uint64Flags, 0)],
    "LoggedEvent": [("time_ms", N.Uint64Flags, 0), ("event_id", N.Uint32Flags, 0),
                    ("params", "vtable", "EventParamValue"), ("tick", N.Uint64Flags, 0)],
    "EventParamValue": [("param_type", "utype", None, 0), ("value", "union", "EventParam")],
    "Int64Value": [("value", N.Int64Flags, 0)],
    "StringValue": [("value", "string")],
    "Int32Value": [("value", N.Int32Flags, 0)],
    "Vector3Value": [("x", N.Float32Flags, 0.0), ("y", N.Float32Flags, 0.0), ("z", N.Float32Flags, 0.0)],
    "Vector4Value": [("x", N.Float32Flags, 0.0), ("y", N.Float32Flags, 0.0), ("z", N.Float32Flags, 0.0),
                     ("w", N.Float32Flags, 0.0)],
    "PlayerSnapshot": [("player_number", N.Uint32Flags, 0), ("spawns", "vtable", "SpawnRecord"),
                       ("despawns", "vtable", "DespawnRecord"), ("revives", "vtable", "ReviveRecord"),
                       ("ticks", "vtable", "TickRecord"), ("weapon_uses", "vtable", "WeaponUseRecord"),
                       ("ability_uses", "vtable", "AbilityUseRecord"), ("damages", "vtable", "DamageRecord"),
                       ("events", "vtable", "LoggedEvent")],
    "SpawnRecord": [("time_ms", N.Uint64Flags, 0), ("spawn_value_a", N.Uint32Flags, 0),
                    ("spawn_value_b", N.Uint32Flags, 0), ("tick", N.Uint64Flags, 0)],
    "DespawnRecord": [("time_ms", N.Uint64Flags, 0), ("tick", N.Uint64Flags, 0)],
    "ReviveRecord": [("time_ms", N.Uint64Flags, 0), ("reviver_player_number", N.Uint32Flags, 0),
                     ("tick", N.Uint64Flags, 0)],
    "TickRecord": [("time_ms", N.Uint64Flags, 0), ("player_vector3",) + V3, ("player_vector4",) + V4,
                   ("player_flag", N.BoolFlags, False), ("player_float", N.Float32Flags, 100.0),
                   ("player_value", N.Int32Flags, 0), ("tick", N.Uint64Flags, 0)],
    "WeaponUseRecord": [("time_ms", N.Uint64Flags, 0), ("player_vector3",) + V3, ("player_vector4",) + V4,
                        ("weapon_flag_a", N.BoolFlags, False), ("weapon_flag_b", N.BoolFlags, False),
                        ("weapon_name", "string"), ("tick", N.Uint64Flags, 0)],
    "AbilityUseRecord": [("time_ms", N.Uint64Flags, 0), ("ability_value_a", N.Uint32Flags, 0),
                         ("ability_value_b", N.Uint32Flags, 0), ("ability_value_c", N.Uint32Flags, 0),
                         ("tick", N.Uint64Flags, 0)],
    "DamageRecord": [("time_ms", N.Uint64Flags, 0), ("attacker_player_number", N.Uint32Flags, 0),
                     ("damage_flag_a", N.BoolFlags, False), ("damage_flag_b", N.BoolFlags, True),
                     ("damage_flag_c", N.BoolFlags, False), ("damage_value", N.Uint32Flags, 0),
                     ("damage_float_a", N.Float32Flags, 0.0), ("damage_float_b", N.Float32Flags, 0.0),
                     ("damage_source_kind", N.Uint8Flags, 1), ("damage_value_b", N.Uint8Flags, 1),
                     ("damage_result_kind", N.Uint8Flags, 0), ("weapon_use", "table", "WeaponUseRecord"),
                     ("attacker_vector3",) + V3, ("attacker_vector4",) + V4, ("victim_vector3",) + V3,
                     ("victim_vector4",) + V4, ("extra_vector3",) + V3, ("tick", N.Uint64Flags, 0)],
} if flatbuffers else {}
UNIONS = {
    "GameplayMessageBody": {1: "SessionStart", 2: "PingPong", 3: "PlayerList", 4: "PlayerList", 5: "PlayersRemoved",
                            6: "Snapshot", 7: "BackendError"},
    "EventParam": {1: "Int64Value", 2: "StringValue", 3: "Int32Value", 4: "Int32Value", 5: "Int64Value",
                   6: "Int64Value", 7: "Vector3Value", 8: "Vector4Value"},
}
MESSAGE_NAMES = {1: "SessionStart", 2: "PingPong", 3: "PlayersAdded", 4: "PlayersUpdated", 5: "PlayersRemoved",
                 6: "Snapshot", 7: "BackendError"}


def read_table(buf, pos, name):
    table = Table(buf, pos)
    out = {"_fields": []}
    union_type = 0
    for index, field in enumerate(TABLES[name]):
        field_name, kind = field[0], field[1]
        offset = table.Offset(4 + 2 * index)
        if offset:
            out["_fields"].append(index)
        if kind == "string":
            out[field_name] = table.String(offset + table.Pos).decode() if offset else None
        elif kind == "struct":
            if offset:
                size = struct.calcsize(field[2])
                start = table.Pos + offset
                out[field_name] = list(struct.unpack(field[2], bytes(buf[start:start + size])))
            else:
                out[field_name] = None
        elif kind == "table":
            out[field_name] = read_table(buf, table.Indirect(offset + table.Pos), field[2]) if offset else None
        elif kind == "vtable":
            if offset:
                start, count = table.Vector(offset), table.VectorLen(offset)
                out[field_name] = [read_table(buf, table.Indirect(start + 4 * i), field[2]) for i in range(count)]
            else:
                out[field_name] = None
        elif kind == "vscalar":
            if offset:
                start, count = table.Vector(offset), table.VectorLen(offset)
                width = field[2].bytewidth
                out[field_name] = [table.Get(field[2], start + width * i) for i in range(count)]
            else:
                out[field_name] = None
        elif kind == "utype":
            union_type = table.Get(N.Uint8Flags, offset + table.Pos) if offset else 0
            out[field_name] = union_type
        elif kind == "union":
            target = UNIONS[field[2]].get(union_type)
            if offset and target:
                inner = Table(bytearray(), 0)
                table.Union(inner, offset)
                out[field_name] = read_table(buf, inner.Pos, target)
            else:
                out[field_name] = None
        else:
            out[field_name] = table.Get(kind, offset + table.Pos) if offset else field[2]
    return out


def decode(data):
    """The envelope and its message, or {"error"} for what the wire form does not allow."""
    buf = bytearray(data)
    envelope = read_table(buf, flatbuffers.encode.Get(N.UOffsetTFlags.packer_type, buf, 0), "GameplayEnvelope")
    payload = bytes(envelope.pop("payload") or b"")
    record = {"envelope": envelope, "payload_size": len(payload)}
    if envelope["compression"] == 1:
        try:
            payload = lz4.block.decompress(payload, uncompressed_size=MAX_UNCOMPRESSED)
        except Exception as error:  # noqa: BLE001 - reported to the test
            record["error"] = "lz4: %s" % error
            return record
    elif envelope["compression"] != 0:
        record["error"] = "compression %d" % envelope["compression"]
        return record
    inner = bytearray(payload)
    message = read_table(inner, flatbuffers.encode.Get(N.UOffsetTFlags.packer_type, inner, 0), "GameplayMessage")
    record["type"] = MESSAGE_NAMES.get(message["message_type"], "unknown")
    record["message"] = message["message"]
    record["root_fields"] = message["_fields"]
    return record


def build(kind, value):
    """An uncompressed envelope holding a ping, pong or backend error, as the backend sends them."""
    inner = flatbuffers.Builder(64)
    if kind == "error":
        text = inner.CreateString(value) if value is not None else None
        inner.StartObject(1)
        if text is not None:
            inner.PrependUOffsetTRelativeSlot(0, text, 0)
        body, message_type = inner.EndObject(), 7
    else:
        inner.StartObject(2)
        inner.PrependBoolSlot(0, kind == "pong", False)
        inner.PrependUint64Slot(1, int(value), 0)
        body, message_type = inner.EndObject(), 2
    inner.StartObject(2)
    inner.PrependUint8Slot(0, message_type, 0)
    inner.PrependUOffsetTRelativeSlot(1, body, 0)
    inner.Finish(inner.EndObject())
    payload = bytes(inner.Output())
    outer = flatbuffers.Builder(len(payload) + 64)
    vector = outer.CreateByteVector(payload)
    outer.StartObject(3)
    outer.PrependInt16Slot(1, 0, 1)
    outer.PrependUOffsetTRelativeSlot(2, vector, 0)
    outer.Finish(outer.EndObject())
    return bytes(outer.Output())


def fresh():
    return {"upgrades": [], "messages": [], "refuse": [], "accepted": set()}


def setup(app, state):
    store = shared.get(state)
    gameplay = fresh()
    sockets = []
    state.anticheat_gameplay = gameplay

    def clear():
        gameplay.update(fresh())
    state.clear_hooks.append(clear)

    def authorized(request):
        header = request.headers.get("Authorization", "")
        if not header.startswith("Bearer "):
            return False
        record = store.bearer(request)
        return header[len("Bearer "):] in gameplay["accepted"] or bool(record and record.get("active"))

    async def serve(request):
        offered = [p.strip() for p in request.headers.get("Sec-WebSocket-Protocol", "").split(",") if p.strip()]
        gameplay["upgrades"].append({"headers": {k: v for k, v in request.headers.items()
                                                 if k.lower() != "authorization"},
                                     "authorization": request.headers.get("Authorization", ""),
                                     "protocols": offered})
        if gameplay["refuse"]:
            return web.Response(status=int(gameplay["refuse"].pop(0)), text="refused")
        if not authorized(request):
            return web.Response(status=401, text="unauthorized")
        if "kessrow-v001" not in offered:
            return web.Response(status=400, text="sub-protocol kessrow-v001 required")
        if flatbuffers is None:
            return web.Response(status=500, text="python3-flatbuffers or python3-lz4 is missing")
        ws = web.WebSocketResponse(protocols=("kessrow-v001",), heartbeat=None, max_msg_size=1 << 24)
        await ws.prepare(request)
        sockets.append(ws)
        try:
            async for message in ws:
                if message.type == WSMsgType.BINARY:
                    try:
                        gameplay["messages"].append(decode(message.data))
                    except Exception as error:  # noqa: BLE001 - a malformed message is reported, not fatal
                        gameplay["messages"].append({"error": "undecodable: %r" % error, "size": len(message.data)})
                elif message.type == WSMsgType.TEXT:
                    gameplay["messages"].append({"error": "text message"})
                else:
                    break
        finally:
            sockets.remove(ws)
        return ws

    async def report(request):
        return web.json_response({"upgrades": gameplay["upgrades"], "messages": gameplay["messages"],
                                  "open": len(sockets)})

    async def accept(request):
        gameplay["accepted"].add((await request.json())["token"])
        return web.json_response({})

    async def refuse(request):
        gameplay["refuse"].extend((await request.json()).get("statuses", []))
        return web.json_response({})

    async def send(request):
        given = await request.json()
        if "bytes" in given:
            data = bytes(int(given["bytes"]))
        elif "error" in given:
            data = build("error", given["error"])
        elif "pong" in given:
            data = build("pong", given["pong"])
        else:
            data = build("ping", given["ping"])
        for ws in list(sockets):
            await ws.send_bytes(data)
        return web.json_response({"sent": len(sockets)})

    async def close(request):
        given = await request.json()
        for ws in list(sockets):
            await ws.close(code=int(given.get("code", 1000)))
        return web.json_response({})

    app.router.add_get("/anticheat/gameplay", serve, name="anticheat-gameplay")
    app.router.add_get("/control/anticheat/gameplay", report, name="control-anticheat-gameplay")
    app.router.add_post("/control/anticheat/gameplay/accept", accept, name="control-anticheat-gameplay-accept")
    app.router.add_post("/control/anticheat/gameplay/refuse", refuse, name="control-anticheat-gameplay-refuse")
    app.router.add_post("/control/anticheat/gameplay/send", send, name="control-anticheat-gameplay-send")
    app.router.add_post("/control/anticheat/gameplay/close", close, name="control-anticheat-gameplay-close")
    state.client_sections.append(lambda: {"AntiCheat.GameplayData": {
        "Url": state.base_url.replace("https://", "wss://") + "/anticheat/gameplay"}})
    return []
