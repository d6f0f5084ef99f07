#!/usr/bin/env python3
"""Writes anti-cheat backend answer tables with flatc's Python output, one "name hex" line each, for the decoder test.
Usage: backend_tables.py <folder of the generated Python schema>"""
import struct
import sys

sys.path.insert(0, sys.argv[1])
import flatbuffers  # noqa: E402
from TavAntiCheat import BackendMessage as BM  # noqa: E402


def table(kind=None, session=None, cookie=None, payload=None, record=None):
    builder = flatbuffers.Builder(256)
    offsets = {}
    for name, value in (('session', session), ('cookie', cookie)):
        if value is not None:
            offsets[name] = builder.CreateString(value)
    for name, value in (('payload', payload), ('record', record)):
        if value is not None:
            offsets[name] = builder.CreateByteVector(value)
    BM.BackendMessageStart(builder)
    if kind is not None:
        BM.BackendMessageAddKind(builder, kind)
    if 'session' in offsets:
        BM.BackendMessageAddSessionId(builder, offsets['session'])
    if 'cookie' in offsets:
        BM.BackendMessageAddCookie(builder, offsets['cookie'])
    if 'payload' in offsets:
        BM.BackendMessageAddPayload(builder, offsets['payload'])
    if 'record' in offsets:
        BM.BackendMessageAddRecord(builder, offsets['record'])
    builder.Finish(BM.BackendMessageEnd(builder))
    return bytes(builder.Output())


def record(kind, body, length=None):
    data = struct.pack('<II', kind, 0xDEADBEEF) + body
    return data if length is None else (data + bytes(length))[:length]


key = bytes(range(0x40, 0x50))
cases = {
    'full': table(0, 'sess-1', 'cookie-\u00e9', b'\x01\x02\x03', record(10012, key)),
    'kind6': table(6),
    'kind-1': table(-1),
    'kind5': table(5),
    'empty': table(),
    'key24': table(0, record=record(10012, key)),
    'key25': table(0, record=record(10012, key, 25)),
    'retry11': table(1, record=record(10001, b'\x10\x00\x00', 11)),
    'retry12': table(1, record=record(10001, struct.pack('<I', 1500))),
    'ban400': table(3, record=record(10002, struct.pack('<Q', 7) + b'b' * 384)),
    'ban15': table(3, record=record(10002, b'\x01' * 7)),
    'banzero': table(3, record=record(10002, struct.pack('<Q', 0) + b'cheat\x00tail')),
    'info8': table(4, record=record(10003, b'')),
    'info': table(4, record=record(10003, 'hello \u00fc'.encode() + b'\x00junk')),
    'short7': table(0, record=b'\x12\x27\x00\x00\x00\x00\x00'),
    'unknown': table(0, record=record(42, b'whatever')),
    'truncated': table(0, 'sess', None, b'\x01' * 40)[:-20],
}
for name, data in cases.items():
    print(name, data.hex())
