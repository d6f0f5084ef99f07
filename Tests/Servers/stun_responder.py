#!/usr/bin/python3
"""Two scripted STUN servers on 127.0.0.1 for the STUN prober tests.

Each port answers RFC 5389 Binding requests by its mode:
  seen       the mapped address is where the request came from
  fixed      a fixed other address (198.51.100.7:40000, written in the answer only, never sent to)
  perserver  where it came from, with a port of its own per server (as a symmetric NAT would map)
  silent     no answer
  malformed  truncated answers, lying lengths and unknown transactions first, then a "seen" answer
Both ports are written to the port file ("A B") once bound. Stops after --lifetime seconds.
"""
import argparse
import os
import selectors
import socket
import struct
import sys
import time

MAGIC = 0x2112A442


def xor_address(ip, port, transaction):
    packed_ip = socket.inet_aton(ip)
    x_port = port ^ (MAGIC >> 16)
    key = struct.pack('!I', MAGIC)
    x_ip = bytes(a ^ b for a, b in zip(packed_ip, key))
    value = struct.pack('!BBH', 0, 1, x_port) + x_ip
    return struct.pack('!HH', 0x0020, len(value)) + value


def answer(transaction, ip, port):
    body = xor_address(ip, port, transaction)
    return struct.pack('!HHI', 0x0101, len(body), MAGIC) + transaction + body


def malformed(transaction, ip, port):
    good = answer(transaction, ip, port)
    lying = bytearray(good)
    struct.pack_into('!H', lying, 2, 200)           # the header claims more than the datagram holds
    attribute_past_end = bytearray(good)
    struct.pack_into('!H', attribute_past_end, 22, 64)  # the attribute runs past the message
    stranger = answer(os.urandom(12), ip, port)     # a transaction nobody started
    not_stun = b'\x80' + good[1:]                   # top bits set: not STUN
    return [good[:10], bytes(lying), bytes(attribute_past_end), stranger, not_stun, good]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--port-file', required=True)
    parser.add_argument('--mode-a', default='seen')
    parser.add_argument('--mode-b', default='seen')
    parser.add_argument('--lifetime', type=float, default=120.0)
    args = parser.parse_args()
    selector = selectors.DefaultSelector()
    sockets = []
    for index, mode in enumerate((args.mode_a, args.mode_b)):
        sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        sock.bind(('127.0.0.1', 0))
        sock.setblocking(False)
        selector.register(sock, selectors.EVENT_READ, (index, mode))
        sockets.append(sock)
    temporary = args.port_file + '.tmp'
    with open(temporary, 'w') as out:
        out.write('%d %d\n' % (sockets[0].getsockname()[1], sockets[1].getsockname()[1]))
    os.replace(temporary, args.port_file)
    deadline = time.monotonic() + args.lifetime
    while time.monotonic() < deadline:
        for key, _ in selector.select(timeout=0.5):
            index, mode = key.data
            try:
                data, (ip, port) = key.fileobj.recvfrom(2048)
            except OSError:
                continue
            if len(data) < 20 or struct.unpack('!H', data[:2])[0] != 0x0001:
                continue
            transaction = data[8:20]
            if mode == 'silent':
                continue
            if mode == 'fixed':
                replies = [answer(transaction, '198.51.100.7', 40000)]
            elif mode == 'perserver':
                replies = [answer(transaction, ip, (port + 1000 * (index + 1)) % 65536)]
            elif mode == 'malformed':
                replies = malformed(transaction, ip, port)
            else:
                replies = [answer(transaction, ip, port)]
            for reply in replies:
                key.fileobj.sendto(reply, (ip, port))
    return 0


if __name__ == '__main__':
    sys.exit(main())
