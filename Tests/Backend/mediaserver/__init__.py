"""The media server's media, started lazily so that a backend run without media pays nothing for it.

`MediaFront` is what routes/mediaserver.py calls. Each server instance gets its UDP socket, served at once by the
ICE-lite shim (ice.py), and its DTLS certificate (EC P-256, self-signed; its SHA-256 fingerprint goes into "join_res")
at its first join; a participant's ICE credentials are known to the shim before its "join_res" goes out, so its first
check is answered even while aiortc (engine.py) is still being imported on a worker thread (a client gives up on a
check after about 2 s, which that import can take on a loaded machine). The participant's media starts once aiortc
is loaded; what arrives for it meanwhile waits in its connection.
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
        self.endpoints = {}  # server -> LiteEndpoint
        self.serving = []
        self.certificates = {}  # server -> (key, cert, fingerprint)
        self.hub = None
        self.loading = None
        # (room, puid, speaking) -> None, told when a participant's audio starts or stops carrying speech.
        self.on_speaking = None
        # (room, listener puid, {reserved ssrc: source puid}) -> None, told when a listener's reserved streams change.
        self.on_mapping = None

    def udp_port(self, server):
        if server not in self.sockets:
            sock = sockets.socket(sockets.AF_INET, sockets.SOCK_DGRAM)
            sock.bind((self.address, 0))
            sock.setblocking(False)
            self.sockets[server] = sock
        return self.sockets[server].getsockname()[1]

    def udp_ports(self):
        """The UDP port of each server instance that has one."""
        return {server: sock.getsockname()[1] for server, sock in self.sockets.items()}

    def endpoint(self, server):
        """The server's ICE-lite endpoint, served from now on."""
        if server not in self.endpoints:
            from mediaserver.ice import LiteEndpoint
            endpoint = self.endpoints[server] = LiteEndpoint()
            sock = self.sockets[server]

            async def serve():
                try:
                    await asyncio.get_running_loop().create_datagram_endpoint(lambda: endpoint, sock=sock)
                except Exception:
                    traceback.print_exc()
            # Held here: the loop keeps only a weak reference to a task.
            self.serving.append(asyncio.ensure_future(serve()))
        return self.endpoints[server]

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
            # The tests' stand-in for a machine too loaded to import aiortc quickly: the load ends once the test
            # has made this file.
            gate = os.environ.get("TAV_MEDIA_ENGINE_GATE", "")
            while gate and not os.path.exists(gate):
                await asyncio.sleep(0.05)
            if self.hub is None:
                self.hub = module.Hub()
                self.hub.on_speaking = lambda room, puid, speaking: (
                    self.on_speaking(room, puid, speaking) if self.on_speaking is not None else None)
                self.hub.on_mapping = lambda room, puid, mapping: (
                    self.on_mapping(room, puid, mapping) if self.on_mapping is not None else None)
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
        """Before "join_res" goes out: from here on the participant's checks are answered."""
        from mediaserver.ice import LiteConnection
        endpoint = self.endpoint(participant["server"])
        connection = LiteConnection(endpoint, participant["ice"]["ufrag"], participant["ice"]["pwd"])
        endpoint.add(connection)
        self.later(lambda hub: hub.joined(room, participant, connection))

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
