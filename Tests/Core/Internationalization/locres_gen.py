#!/usr/bin/env python3
"""Writes LocRes and LocMeta files for the localization-resource tests (the library writes none).

Usage: locres_gen.py PLAN.json OUT_FILE. The plan is one object:
  {"kind": "locmeta", "version": 0|1, "native": "en", "native_locres": "en/Game.locres", "cultures": [...],
   "magic": "wrong"?}
  {"kind": "locres", "version": 0..255, "magic": "wrong"?, "entries": [[ns, key, source_hash, string|null], ...],
   "key_hashes": {"ns or key text": hash}, "refcounts": {"string": count}, "array_offset": "none"|"past_end"|int,
   "index": {"ns/key": int}, "truncate": bytes, "narrow": true|false}
Strings are written 8-bit when "narrow" is true and every character is below 0x80, else UTF-16LE. A null string
gives the key an index equal to the array count (invalid). Versions 1 to 3 share one array entry per distinct
string; versions 2 and 3 store each string's reference count (its number of users unless overridden).
"""
import json
import struct
import sys

LOCRES_MAGIC = bytes.fromhex("0E147475674A03FC4A15909DC3377F1B")
LOCMETA_MAGIC = bytes.fromhex("4FEE4CA1684855836C4C46BD70DA507C")


def string(text, narrow):
    if text == "":
        return struct.pack("<i", 0)
    if narrow and all(ord(c) < 0x80 for c in text):
        data = text.encode("ascii") + b"\0"
        return struct.pack("<i", len(data)) + data
    if narrow == "latin1":
        data = text.encode("latin-1") + b"\0"
        return struct.pack("<i", len(data)) + data
    units = text.encode("utf-16-le") + b"\0\0"
    return struct.pack("<i", -(len(units) // 2)) + units


def locmeta(plan):
    out = LOCMETA_MAGIC if plan.get("magic") != "wrong" else bytes(16)
    version = plan.get("version", 1)
    out += struct.pack("<B", version)
    out += string(plan.get("native", ""), True) + string(plan.get("native_locres", ""), True)
    if version >= 1:
        cultures = plan.get("cultures", [])
        out += struct.pack("<i", len(cultures)) + b"".join(string(c, True) for c in cultures)
    return out


def locres(plan):
    version = plan.get("version", 3)
    narrow = plan.get("narrow", True)
    hashes = plan.get("key_hashes", {})
    entries = plan.get("entries", [])

    def key_record(text):
        if version >= 2:
            return struct.pack("<I", hashes.get(text, 0)) + string(text, narrow)
        return string(text, narrow)

    namespaces = {}
    for ns, key, source_hash, text in entries:
        namespaces.setdefault(ns, []).append((key, source_hash, text))

    strings, users = [], {}
    for _, _, _, text in entries:
        if text is None:
            continue
        if text not in users:
            strings.append(text)
            users[text] = 0
        users[text] += 1

    header = b""
    if version != 0 or plan.get("magic") == "signed":
        header = (LOCRES_MAGIC if plan.get("magic") != "wrong" else bytes(16)) + struct.pack("<B", version)
    body = b""
    if version >= 2:
        body += struct.pack("<i", plan.get("entry_count", len(entries)))
    body += struct.pack("<I", len(namespaces))
    for ns, keys in namespaces.items():
        body += key_record(ns) + struct.pack("<I", len(keys))
        for key, source_hash, text in keys:
            body += key_record(key) + struct.pack("<I", source_hash)
            if version == 0:
                body += string(text or "", narrow)
                continue
            index = plan.get("index", {}).get(ns + "/" + key)
            if index is None:
                index = strings.index(text) if text is not None else len(strings)
            body += struct.pack("<i", index)

    array = b""
    if version == 1:
        array = struct.pack("<i", len(strings)) + b"".join(string(s, narrow) for s in strings)
    elif version >= 2:
        counts = plan.get("refcounts", {})
        array = struct.pack("<i", len(strings)) + b"".join(
            string(s, narrow) + struct.pack("<i", counts.get(s, users[s])) for s in strings)

    if version == 0 or version > 3:
        out = header + body
    else:
        offset_field = 8
        start = len(header) + offset_field + len(body)
        offset = plan.get("array_offset", start)
        if offset == "none":
            offset, array = -1, b""
        elif offset == "past_end":
            offset = start + len(array) + 100
        out = header + struct.pack("<q", offset) + body + array
    if "truncate" in plan:
        out = out[: plan["truncate"]]
    return out


def main():
    plan = json.load(open(sys.argv[1], encoding="utf-8"))
    data = locmeta(plan) if plan["kind"] == "locmeta" else locres(plan)
    with open(sys.argv[2], "wb") as out:
        out.write(data)


if __name__ == "__main__":
    main()
