#!/usr/bin/env python3
"""Signs peer tokens with python3-jwt (RS256) for the verification test: "modulus HEX", "exponent HEX", then one
"name HEX" line per case (the token's bytes). Usage: peer_tokens.py <private key PEM> <other private key PEM>"""
import base64
import json
import sys

import jwt
from cryptography.hazmat.primitives import serialization

key = open(sys.argv[1], 'rb').read()
other = open(sys.argv[2], 'rb').read()
numbers = serialization.load_pem_private_key(key, None).public_key().public_numbers()
print('modulus', numbers.n.to_bytes(256, 'big').hex())
print('exponent', numbers.e.to_bytes(3, 'big').hex())

claims = {'iat': 1700000000, 'exp': 1700003600, 'pid': 'product', 'did': 'deployment', 'puidh': 'ab12', 'mn': 7}


def sign(payload, signing_key=key):
    return jwt.encode(payload, signing_key, algorithm='RS256')


def b64(data):
    return base64.urlsafe_b64encode(data).rstrip(b'=').decode()


def raw(payload_text):
    """A token over any payload text, signed the same way."""
    header = b64(json.dumps({'alg': 'RS256', 'typ': 'JWT'}).encode())
    body = b64(payload_text.encode())
    algorithm = jwt.algorithms.RSAAlgorithm(jwt.algorithms.RSAAlgorithm.SHA256)
    signature = algorithm.sign(f'{header}.{body}'.encode(), algorithm.prepare_key(key))
    return f'{header}.{body}.{b64(signature)}'


good = sign(claims)
head, body, signature = good.split('.')
cases = {
    'good': good,
    'mn_max': sign(dict(claims, mn=4294967295)),
    'mn_bool': sign(dict(claims, mn=True)),
    'mn_over': sign(dict(claims, mn=4294967296)),
    'mn_missing': sign({k: v for k, v in claims.items() if k != 'mn'}),
    'iat_text': sign(dict(claims, iat='1700000000')),
    'pid_number': sign(dict(claims, pid=5)),
    'payload_array': raw('[1,2]'),
    'payload_broken': raw('{"iat":'),
    'padding': good + '=',
    'space': head + '. ' + body + '.' + signature,
    'one_dot': head + body + '.' + signature,
    'empty_middle': head + '..' + signature,
    'empty_head': '.' + body + '.' + signature,
    'trailing_dot': good + '.',
    'fourth_part': good + '.AAAA',
    'tampered': head + '.' + body + '.' + signature[:-3] + ('AAA' if signature[-3:] != 'AAA' else 'BBB'),
    'other_key': sign(claims, other),
    'base64_bad': head + '.' + body + 'A.' + signature,
}
for name, token in cases.items():
    print(name, token.encode().hex())
