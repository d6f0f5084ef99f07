"""The media server's media, started lazily so that a backend run without media pays nothing for it.

`MediaFront` is what routes/mediaserver.py calls. Each server instance gets its UDP socket and its DTLS certificate
(EC P-256, self-signed; its SHA-256 fingerprint goes into "join_res") at its first join; aiortc (engine.py) is then
imported on a worker thread while the join answer goes out, and the socket is served once it is loaded (datagrams
wait in the socket until then).
"""
import asyncio
import binascii
import datetime
import hashlib
import importlib
import os
import socket as sockets
import traceback

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec


def make_certificate():
    key = ec.generate_private_key(ec.SECP256R1())
    name = x509.Name([x509.NameAttribute(x509.NameOID.COMMON_NAME, binascii.hexlify(os.urandom(16)).decode())])
    now = datetime.datetime.utcnow()
    cert = (x509.CertificateBuilder().subject_name(name).issuer_name(name).public_key(key.public_key())
            .serial_number(x509.random_serial_number()).not_valid_before(now - datetime.timedelta(days=1))
            .not_valid_after(now + datetime.timedelta(days=30)).sign(key, hashes.SHA256()))
    digest = hashlib.sha256(cert.public_bytes(serialization.Encoding.DER)).hexdigest().upper()
    return key, cert, "sha-256 " + ":".join(digest[at:at + 2] for at in range(0, len(digest), 2))


class MediaFront:
    def __init__(self, address="127.0.0.1"):
        # Where the UDP sockets listen; "join_res" announces it.
        self.address = address
        self.queue_tail = None
        self.sockets = {}
        self.certificates = {}  # server -> (key, cert, fingerprint)
        self.hub = None
        self.loading = None

    def udp_port(self, server):
        if server not in self.sockets:
            sock = sockets.socket(sockets.AF_INET, sockets.SOCK_DGRAM)
            sock.bind((self.address, 0))
            sock.setblocking(False)
            self.sockets[server] = sock
        return self.sockets[server].getsockname()[1]

    def fingerprint(self, server):
        if server not in self.certificates:
            self.certificates[server] = make_certificate()
        return self.certificates[server][2]

    async def engine(self):
        if self.hub is None:
            if self.loading is None:
                loop = asyncio.get_running_loop()
                self.loading = loop.run_in_executor(None, importlib.import_module, "mediaserver.engine")
            module = await self.loading
            if self.hub is None:
                self.hub = module.Hub()
        for server, (key, cert, _) in self.certificates.items():
            self.hub.add_certificate(server, key, cert)
        return self.hub

    def later(self, work):
        """Runs work(hub) once the engine is loaded, in the order asked."""
        previous = self.queue_tail

        async def run():
            if previous is not None:
                await asyncio.gather(previous, return_exceptions=True)
            try:
                await work(await self.engine())
            except Exception:
                traceback.print_exc()
        self.queue_tail = asyncio.ensure_future(run())

    def joined(self, room, participant):
        sock = self.sockets[participant["server"]]
        self.later(lambda hub: hub.joined(room, participant, sock))

    def fingerprint_given(self, room, puid):
        async def work(hub):
            hub.fingerprint(room, puid)
        self.later(work)

    def left(self, room, puid):
        self.later(lambda hub: hub.left(room, puid))

    def tone(self, room, participant, hz, echo):
        async def work(hub):
            hub.tone(room, participant, hz, echo)
        self.later(work)

    async def send_as(self, room, puid, payload):
        """A data message in puid's name, after the work asked before it; the count of clients it went to."""
        done = asyncio.get_running_loop().create_future()

        async def work(hub):
            try:
                done.set_result(hub.send_as(room, puid, payload))
            except Exception as error:
                done.set_exception(error)
        self.later(work)
        return await done

    def report(self, room, puid):
        return None if self.hub is None else self.hub.report(room, puid)
