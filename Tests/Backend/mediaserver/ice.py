"""The ICE-lite side of the media server: one UDP socket per server instance shared by all its participants.

A binding request is answered when it names a participant's ufrag and is signed with that participant's pwd; the
client's own ufrag and pwd are never learnt. The server runs no checks of its own: the address of the first request
carrying USE-CANDIDATE (and of any later one) becomes the participant's path, and what else arrives from that address
goes to the participant's transports.
"""
import asyncio

from aioice import ConnectionClosed, stun

STUN_COOKIE = b"\x21\x12\xa4\x42"


class LiteConnection:
    """What aiortc's RTCIceTransport needs of an aioice Connection, for one participant on a shared socket."""

    ice_controlling = False

    def __init__(self, endpoint, ufrag, pwd):
        self.endpoint = endpoint
        self.local_username = ufrag
        self.local_password = pwd
        self.local_candidates = []
        self.remote_candidates = []
        self.remote_is_lite = False
        self.remote_username = None
        self.remote_password = None
        self.remote = None
        self.checks = 0
        self._queue = asyncio.Queue()
        self._nominated = asyncio.Event()
        self._closed = asyncio.Event()

    async def connect(self):
        nominated = asyncio.ensure_future(self._nominated.wait())
        closed = asyncio.ensure_future(self._closed.wait())
        await asyncio.wait([nominated, closed], return_when=asyncio.FIRST_COMPLETED)
        nominated.cancel()
        closed.cancel()
        if self._closed.is_set():
            raise ConnectionError("closed before nomination")

    async def recv(self):
        data = await self._queue.get()
        if data is None:
            raise ConnectionError("closed")
        return data

    async def send(self, data):
        if self.remote is not None and not self._closed.is_set():
            self.endpoint.sendto(data, self.remote)

    async def get_event(self):
        await self._closed.wait()
        return ConnectionClosed()

    async def close(self):
        if not self._closed.is_set():
            self._closed.set()
            self._queue.put_nowait(None)
            self.endpoint.forget(self)

    def nominate(self, addr):
        self.remote = addr
        self._nominated.set()

    def feed(self, data):
        if not self._closed.is_set():
            self._queue.put_nowait(data)


class LiteEndpoint(asyncio.DatagramProtocol):
    """One server instance's UDP socket: answers checks and routes the rest by the nominated address."""

    def __init__(self):
        self.transport = None
        self.by_ufrag = {}
        self.by_addr = {}

    def connection_made(self, transport):
        self.transport = transport

    def add(self, connection):
        self.by_ufrag[connection.local_username] = connection

    def forget(self, connection):
        if self.by_ufrag.get(connection.local_username) is connection:
            del self.by_ufrag[connection.local_username]
        for addr in [addr for addr, owner in self.by_addr.items() if owner is connection]:
            del self.by_addr[addr]

    def sendto(self, data, addr):
        if self.transport is not None and not self.transport.is_closing():
            self.transport.sendto(data, addr)

    def datagram_received(self, data, addr):
        if len(data) >= 20 and data[0] < 2 and data[4:8] == STUN_COOKIE:
            self.stun_received(data, addr)
            return
        connection = self.by_addr.get(addr)
        if connection is not None:
            connection.feed(data)

    def stun_received(self, data, addr):
        try:
            message = stun.parse_message(data)
        except Exception:
            return
        if message.message_method != stun.Method.BINDING or message.message_class != stun.Class.REQUEST:
            return
        local = str(message.attributes.get("USERNAME", "")).split(":", 1)[0]
        connection = self.by_ufrag.get(local)
        if connection is None:
            # Not answered: the participant's media may still be starting, and the client checks again.
            return
        key = connection.local_password.encode("utf8")
        try:
            if "MESSAGE-INTEGRITY" not in message.attributes:
                raise ValueError("unsigned")
            stun.parse_message(data, integrity_key=key)
        except ValueError:
            self.respond_error(message, addr, 401, "Unauthorized", None)
            return
        connection.checks += 1
        response = stun.Message(message_method=stun.Method.BINDING, message_class=stun.Class.RESPONSE,
                                transaction_id=message.transaction_id)
        response.attributes["XOR-MAPPED-ADDRESS"] = addr
        response.add_message_integrity(key)
        self.sendto(bytes(response), addr)
        if "USE-CANDIDATE" in message.attributes:
            if connection.remote is not None and connection.remote != addr:
                self.by_addr.pop(connection.remote, None)
            self.by_addr[addr] = connection
            connection.nominate(addr)

    def respond_error(self, message, addr, code, reason, key):
        response = stun.Message(message_method=stun.Method.BINDING, message_class=stun.Class.ERROR,
                                transaction_id=message.transaction_id)
        response.attributes["ERROR-CODE"] = (code, reason)
        if key is not None:
            response.add_message_integrity(key)
        self.sendto(bytes(response), addr)
