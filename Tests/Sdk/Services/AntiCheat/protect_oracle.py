#!/usr/bin/env python3
"""The independent end of anti-cheat message protection, on the cryptography package's AESGCM. Reads lines from
stdin and answers each with one line:
  open KEY DIRECTION MESSAGE        -> the plaintext in hex, or "fail"
  seal KEY COUNTER DIRECTION FLAGS PLAINTEXT -> the protected message in hex
(hex fields; a protected message is the ciphertext, then counter u32, version 1, flags, 16-byte tag)."""
import struct
import sys

from cryptography.exceptions import InvalidTag
from cryptography.hazmat.primitives.ciphers.aead import AESGCM


def nonce(counter, direction):
    return struct.pack('<IIQ', counter, 0, direction)[:12]


for line in sys.stdin:
    fields = line.split()
    if not fields:
        continue
    if fields[0] == 'open':
        key, direction, message = bytes.fromhex(fields[1]), int(fields[2]), bytes.fromhex(fields[3])
        body, trailer = message[:-22], message[-22:]
        counter, version, flags = struct.unpack('<IBB', trailer[:6])
        try:
            plain = AESGCM(key).decrypt(nonce(counter, direction), body + trailer[6:], None)
            print(f'{version}:{flags}:{counter}:{plain.hex() or "-"}')
        except InvalidTag:
            print('fail')
    elif fields[0] == 'seal':
        key, counter, direction, flags = bytes.fromhex(fields[1]), int(fields[2]), int(fields[3]), int(fields[4])
        plain = bytes.fromhex(fields[5]) if fields[5] != '-' else b''
        sealed = AESGCM(key).encrypt(nonce(counter, direction), plain, None)
        print((sealed[:-16] + struct.pack('<IBB', counter, 1, flags) + sealed[-16:]).hex())
    sys.stdout.flush()
