#!/usr/bin/env python3
"""Player data storage files made and opened outside the library, for the tests.

The stored form: magic 0x1F8B and version 2 (16-bit little-endian), a 16-byte slot holding the 12-byte GCM vector,
the 16-byte tag, the signed 64-bit plaintext length, then the AES-256-GCM ciphertext (no associated data). The key is
the platform key (64 hex digits) with each of its first N bytes xor'ed with the low byte of the matching character of
the product user id (N the id's length).

Usage: player_file.py open|seal KEY_HEX PRODUCT_USER_ID INPUT OUTPUT. "open" exits with 1 (and a line on stderr) for a
file that is not well formed or does not decrypt with that user's key."""
import os
import struct
import sys

from cryptography.exceptions import InvalidTag
from cryptography.hazmat.primitives.ciphers.aead import AESGCM

MAGIC = 0x1F8B
VERSION = 2
HEADER = struct.Struct("<HH16s16sq")


def user_key(key_hex, user_id):
    key = bytearray(bytes.fromhex(key_hex))
    if len(key) != 32:
        raise ValueError("the key is not 32 bytes")
    for index, unit in enumerate(user_id.encode("utf-16-le")[0::2][:len(key)]):
        key[index] ^= unit
    return bytes(key)


def seal(plain, key):
    iv = os.urandom(12)
    sealed = AESGCM(key).encrypt(iv, plain, None)
    return HEADER.pack(MAGIC, VERSION, iv + bytes(4), sealed[-16:], len(plain)) + sealed[:-16]


def open_file(stored, key):
    if len(stored) < HEADER.size:
        raise ValueError("shorter than the header")
    magic, version, slot, tag, length = HEADER.unpack_from(stored)
    if magic != MAGIC or version > VERSION:
        raise ValueError("magic %#x version %d" % (magic, version))
    body = stored[HEADER.size:]
    if length != len(body):
        raise ValueError("length %d for a body of %d bytes" % (length, len(body)))
    return AESGCM(key).decrypt(slot[:12], body + tag, None)


def main(argv):
    if len(argv) != 6 or argv[1] not in ("open", "seal"):
        sys.stderr.write(__doc__)
        return 2
    _, verb, key_hex, user_id, source, target = argv
    with open(source, "rb") as given:
        data = given.read()
    key = user_key(key_hex, user_id)
    try:
        out = seal(data, key) if verb == "seal" else open_file(data, key)
    except (ValueError, InvalidTag) as error:
        sys.stderr.write("cannot open the file: %s\n" % (str(error) or "the tag does not match"))
        return 1
    with open(target, "wb") as written:
        written.write(out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
