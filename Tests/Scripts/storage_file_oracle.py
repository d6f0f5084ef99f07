#!/usr/bin/env python3
"""An independent reader and writer of encrypted storage files, on the cryptography package.

make KEY IV PLAIN OUT [--user ID] [--version N]   write OUT from the bytes of PLAIN
open KEY FILE PLAIN [--user ID]                   check FILE's layout, decrypt it into PLAIN (exit 2 on failure)

KEY is 64 hexadecimal digits, IV 24. With --user the key is the per-user key: byte i combined by exclusive or with
the low 8 bits of UTF-16 unit i of the id, for every i both have.
"""
import struct
import sys

from cryptography.hazmat.primitives.ciphers.aead import AESGCM

HEADER = '<HH16s16sq'


def user_key(key, user):
    units = user.encode('utf-16-le')
    mixed = bytearray(key)
    for index in range(min(len(mixed), len(units) // 2)):
        mixed[index] ^= units[2 * index]
    return bytes(mixed)


def take_option(args, name, default=None):
    if name in args:
        at = args.index(name)
        value = args[at + 1]
        del args[at:at + 2]
        return value
    return default


def main(argv):
    args = list(argv[1:])
    user = take_option(args, '--user')
    version = int(take_option(args, '--version', '2'))
    command = args[0]
    key = bytes.fromhex(args[1])
    if user is not None:
        key = user_key(key, user)
    if command == 'make':
        iv = bytes.fromhex(args[2])
        plain = open(args[3], 'rb').read()
        sealed = AESGCM(key).encrypt(iv, plain, None)
        body, tag = sealed[:-16], sealed[-16:]
        with open(args[4], 'wb') as out:
            out.write(struct.pack(HEADER, 0x1F8B, version, iv + bytes(4), tag, len(plain)) + body)
        return 0
    if command == 'open':
        data = open(args[2], 'rb').read()
        magic, version, iv_slot, tag, length = struct.unpack(HEADER, data[:44])
        if magic != 0x1F8B or version != 2 or iv_slot[12:] != bytes(4) or len(data) != 44 + length:
            print('bad layout', magic, version, iv_slot[12:].hex(), length, len(data), file=sys.stderr)
            return 2
        try:
            plain = AESGCM(key).decrypt(iv_slot[:12], data[44:] + tag, None)
        except Exception as error:  # the tag did not check
            print('decrypt failed:', repr(error), file=sys.stderr)
            return 2
        open(args[3], 'wb').write(plain)
        return 0
    return 1


if __name__ == '__main__':
    sys.exit(main(sys.argv))
