#!/usr/bin/python3
"""The backend's media server against aiortc clients given the synthesised ICE-lite offer (Tests/Peers/
media_server_peer.py): tones forwarded both ways on the announced SSRCs, data forwarded with the sender's id and
echoed by a synthetic participant, the rooms report, a hard mute of the room routes stopping the forwarding of that
participant's audio, the speaking of a synthetic participant's tone told to each client, one joining later too, a
client whose announced fingerprint is not its certificate's failing DTLS, and, from a backend slow to load aiortc, the
first checks answered before it has loaded. Starts its own backends on throw-away PKIs."""
import base64
import asyncio
import datetime
import ipaddress
import json
import os
import ssl
import struct
import subprocess
import sys
import tempfile
import time

import aiohttp
from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "Peers"))


def write_pki(folder):
    now = datetime.datetime.utcnow()
    ca_key = ec.generate_private_key(ec.SECP256R1())
    ca_name = x509.Name([x509.NameAttribute(x509.NameOID.COMMON_NAME, "media test CA")])
    ca = (x509.CertificateBuilder().subject_name(ca_name).issuer_name(ca_name).public_key(ca_key.public_key())
          .serial_number(x509.random_serial_number()).not_valid_before(now - datetime.timedelta(days=1))
          .not_valid_after(now + datetime.timedelta(days=2))
          .add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True).sign(ca_key, hashes.SHA256()))
    key = ec.generate_private_key(ec.SECP256R1())
    cert = (x509.CertificateBuilder().subject_name(x509.Name([x509.NameAttribute(x509.NameOID.COMMON_NAME,
                                                                                "127.0.0.1")]))
            .issuer_name(ca_name).public_key(key.public_key()).serial_number(x509.random_serial_number())
            .not_valid_before(now - datetime.timedelta(days=1)).not_valid_after(now + datetime.timedelta(days=2))
            .add_extension(x509.SubjectAlternativeName([x509.IPAddress(ipaddress.ip_address("127.0.0.1"))]),
                           critical=False).sign(ca_key, hashes.SHA256()))
    paths = {name: os.path.join(folder, name) for name in ("ca.pem", "server.pem", "server.key")}
    with open(paths["ca.pem"], "wb") as out:
        out.write(ca.public_bytes(serialization.Encoding.PEM))
    with open(paths["server.pem"], "wb") as out:
        out.write(cert.public_bytes(serialization.Encoding.PEM))
    with open(paths["server.key"], "wb") as out:
        out.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                    serialization.NoEncryption()))
    return paths


class Backend:
    def __init__(self, folder):
        paths = write_pki(folder)
        os.environ["SSL_CERT_FILE"] = paths["ca.pem"]
        port_file = os.path.join(folder, "port")
        self.process = subprocess.Popen([sys.executable, os.path.join(HERE, "backend.py"), "--cert",
                                         paths["server.pem"], "--key", paths["server.key"], "--port-file",
                                         port_file])
        deadline = time.time() + PATIENCE
        while not os.path.exists(port_file):
            if time.time() > deadline or self.process.poll() is not None:
                raise RuntimeError("backend did not start")
            time.sleep(0.02)
        self.port = int(open(port_file).read())
        self.context = ssl.create_default_context(cafile=paths["ca.pem"])

    async def request(self, method, path, body=None, bearer=None):
        """(status, parsed body or None)."""
        headers = {"Authorization": bearer} if bearer else {}
        async with aiohttp.ClientSession() as session:
            async with session.request(method, "https://127.0.0.1:%d%s" % (self.port, path), json=body,
                                       headers=headers, ssl=self.context) as response:
                text = await response.text()
                return response.status, json.loads(text) if text else None

    async def control(self, method, path, body=None, bearer=None):
        return (await self.request(method, path, body, bearer))[1]

    async def server_bearer(self):
        basic = base64.b64encode(b"test-client:test-secret").decode()
        async with aiohttp.ClientSession() as session:
            async with session.post("https://127.0.0.1:%d/auth/v1/oauth/token" % self.port,
                                    data={"grant_type": "client_credentials"},
                                    headers={"Authorization": "Basic " + basic}, ssl=self.context) as response:
                return "Bearer " + (await response.json())["access_token"]

    def url(self):
        return "wss://127.0.0.1:%d/rtc/dep/media/a" % self.port

    def stop(self):
        self.process.terminate()
        self.process.wait()


failures = []
# How long a check waits for what it needs: generous, since a loaded machine is slow to run aiortc, and a check that
# holds returns as soon as it does.
PATIENCE = 60


def check(condition, what):
    print(("ok    " if condition else "FAIL  ") + what)
    if not condition:
        failures.append(what)


async def wait_for(predicate, seconds):
    deadline = time.time() + seconds
    while time.time() < deadline:
        value = await predicate()
        if value:
            return value
        await asyncio.sleep(0.05)
    return None


def tlv(kind, value):
    return struct.pack("!HH", kind, len(value)) + value


async def join_peer(backend, puid, room, events):
    from media_server_peer import MediaPeer
    ticket = (await backend.control("POST", "/control/media/ticket", {"puid": puid, "roomId": room}))["ticket"]
    peer = MediaPeer(events.append)
    await peer.join({"url": backend.url(), "ticket": ticket, "puid": puid})
    check(await wait_for(lambda: asyncio.sleep(0, peer.join_res), PATIENCE) is not None, puid + " has its join_res")
    return peer


class StunProbe:
    """A client's STUN side: signed binding requests to a participant's server port, and their answers."""

    def __init__(self, peer):
        from aioice import stun
        self.stun = stun
        self.target = ("127.0.0.1", peer.join_res["udp_port"])
        self.answers = asyncio.Queue()
        self.transport = None

    async def open(self):
        answers = self.answers
        stun = self.stun

        class Probe(asyncio.DatagramProtocol):
            def datagram_received(self, data, addr):
                answers.put_nowait(stun.parse_message(data))
        self.transport, _ = await asyncio.get_running_loop().create_datagram_endpoint(
            Probe, local_addr=("127.0.0.1", 0))
        return self

    async def ask(self, username, key, nominate=False, seconds=PATIENCE):
        stun = self.stun
        request = stun.Message(message_method=stun.Method.BINDING, message_class=stun.Class.REQUEST)
        request.attributes["USERNAME"] = username
        request.attributes["ICE-CONTROLLING"] = 1
        if nominate:
            request.attributes["USE-CANDIDATE"] = None
        if key is not None:
            request.add_message_integrity(key)
        self.transport.sendto(bytes(request), self.target)
        try:
            return await asyncio.wait_for(self.answers.get(), seconds)
        except asyncio.TimeoutError:
            return None


async def scenario(backend):
    events = []

    async def joined(puid, room):
        return await join_peer(backend, puid, room, events)

    async def media_of(room, puid):
        rooms = (await backend.control("GET", "/control/media/rooms"))["rooms"]
        return rooms.get(room, {}).get(puid, {}).get("media")

    # A synthetic participant is there first; then two aiortc clients.
    await backend.control("POST", "/control/media/script", {"action": "tone", "room": "r1", "puid": "tone", "hz": 880})
    first = await joined("alice", "r1")
    await first.media({"tone": 440})
    told_bob = []

    class Both:
        def append(self, event):
            events.append(event)
            told_bob.append(event)
    # Bob joins once the synthetic participant speaks: that is the first he would hear of it otherwise.
    speaks = {"ev": "control", "message": {"type": "speaking", "user_token": "tone", "is_speaking": 1}}
    check(bool(await wait_for(lambda: asyncio.sleep(0, speaks in events), PATIENCE)),
          "alice is told that the synthetic participant's tone is speech")
    second = await join_peer(backend, "bob", "r1", Both())
    check(bool(await wait_for(lambda: asyncio.sleep(0, speaks in told_bob), PATIENCE)),
          "bob, joining while it speaks, is told so")
    await second.media({"tone": 660})
    for peer, puid in ((first, "alice"), (second, "bob")):
        done = await wait_for(lambda: asyncio.sleep(0, peer.pc.connectionState == "connected"), PATIENCE)
        check(bool(done), puid + " connects (ICE and DTLS against the lite offer): %s" % peer.times)
    from media_server_peer import strongest

    def tones(peer):
        return sorted(strongest(value) for value in peer.heard.values())

    def near(heard, expected):
        return len(heard) == len(expected) and all(abs(a - b) <= 2 for a, b in zip(heard, expected))
    # Each track's last second holds its tone once it has flowed a second unbroken (later on a loaded machine).
    await wait_for(lambda: asyncio.sleep(0, near(tones(first), [660, 880]) and near(tones(second), [440, 880])),
                   PATIENCE)
    first_tones = tones(first)
    second_tones = tones(second)
    check(len(first_tones) == 2 and abs(first_tones[0] - 660) <= 2 and abs(first_tones[1] - 880) <= 2,
          "alice hears the synthetic 880 Hz and bob's 660 Hz, his section added on \"user_joined\": %s"
          % first_tones)
    check(len(second_tones) == 2 and abs(second_tones[0] - 440) <= 2 and abs(second_tones[1] - 880) <= 2,
          "bob hears alice's 440 Hz and the synthetic 880 Hz: %s" % second_tones)
    async def alice_heard():
        alice = await media_of("r1", "alice")
        return alice if alice is not None and alice["packets"] > 50 and abs(alice["hz"] - 440) <= 2 else None
    alice = await wait_for(alice_heard, PATIENCE) or await media_of("r1", "alice")
    check(alice is not None and alice["ssrcs"] == [first.join_res["ssrc"]["audio"]] and alice["payload_types"] == [100]
          and 5 in alice["extensions"] and alice["packets"] > 50 and abs(alice["hz"] - 440) <= 2
          and alice["dtls"] == "connected", "the server has alice's audio on her SSRC, 100, extension 5, 440 Hz: %s"
          % alice)
    async def bob_heard():
        bob = await media_of("r1", "bob")
        return bob if bob is not None and abs(bob["hz"] - 660) <= 2 else None
    bob = await wait_for(bob_heard, PATIENCE) or await media_of("r1", "bob")
    check(bob is not None and abs(bob["hz"] - 660) <= 2, "the server hears bob's 660 Hz: %s" % bob)
    tone = await media_of("r1", "tone")
    check(tone is not None and tone.get("synthetic") and abs(tone["hz"] - 880) <= 2, "the synthetic one is reported")

    # Bob's data reaches alice with his id as the type-2 text, and comes back to him from the synthetic participant.
    message = tlv(1, b"hello")
    await second.handle({"op": "data", "hex": message.hex()})
    expected = (tlv(2, b"bob") + message).hex()
    check(bool(await wait_for(lambda: asyncio.sleep(0, expected in first.data), PATIENCE)),
          "alice gets bob's data with his id: %s" % first.data)
    check(bool(await wait_for(lambda: asyncio.sleep(0, expected in second.data), PATIENCE)),
          "the synthetic participant echoes it to bob: %s" % second.data)
    # A message that does not parse is not forwarded.
    await second.handle({"op": "data", "hex": "000100"})

    async def both_received():
        bob = await media_of("r1", "bob")
        return bob if bob["data_received"] == 2 else None
    # The server has it: a forward of it would reach alice at once, so a short look finds one.
    bob = await wait_for(both_received, PATIENCE) or await media_of("r1", "bob")
    await asyncio.sleep(0.3)
    check(len(first.data) == 1, "a malformed message is dropped")
    check(bob["data_received"] == 2 and bob["data_relayed"] == 2,
          "the report counts bob's two messages and the one relayed to alice and the synthetic one: %s" % bob)
    # A scripted message in the name of one who is not there reaches both clients as a forwarded one would.
    payload = bytes(index % 251 for index in range(2000))
    answer = await backend.control("POST", "/control/media/script",
                                   {"action": "data", "room": "r1", "puid": "carol", "hex": payload.hex()})
    scripted = (tlv(2, b"carol") + tlv(1, payload)).hex()
    check(answer == {"sent": 2}, "the scripted message went to alice and bob: %s" % answer)
    check(bool(await wait_for(lambda: asyncio.sleep(0, scripted in first.data and scripted in second.data), PATIENCE)),
          "both get the scripted 2,000 bytes with carol's id")
    await hard_mute(backend, media_of, events)

    # Leaving stops the forwarding towards the one who left.
    await first.close()
    async def alice_gone():
        return await media_of("r1", "alice") is None
    check(bool(await wait_for(alice_gone, PATIENCE)), "alice's media is gone after she leaves")

    # A client whose "join_update" names another certificate fails DTLS.
    third = await joined("carol", "r2")
    await third.media({"tone": 440, "fingerprint": "sha-256 " + ":".join(["AB"] * 32)})
    failed = await wait_for(lambda: asyncio.sleep(0, third.pc.connectionState == "failed"), PATIENCE)
    check(bool(failed), "carol's DTLS fails: %s" % third.times)
    carol = await media_of("r2", "carol")
    check(carol is not None and carol["dtls"] == "failed" and carol["packets"] == 0,
          "the server failed her handshake: %s" % carol)
    await second.close()
    await third.close()
    await stun_checks(backend, joined)


async def hard_mute(backend, media_of, events):
    """Bob, registered in the room through the room routes, is hard-muted there: he is told, the server still hears
    him but sends his audio to nobody, until the mute is lifted."""
    room = "/v1/dep/room/r1"
    status, _ = await backend.request("POST", room, {"participants": [{"puid": "bob"}]})
    check(status == 401, "the room routes refuse a request without bearer: %d" % status)
    bearer = await backend.server_bearer()
    await backend.control("POST", room, {"participants": [{"puid": "bob"}, {"puid": "zed"}]}, bearer)
    for path, body in ((room, {"participants": [{"clientIp": "127.0.0.1"}]}), (room, ["bob"]),
                       (room + "/participants/bob", {"hardMuted": "yes"})):
        status, _ = await backend.request("POST", path, body, bearer)
        check(status == 400, "a body of another shape is refused: %s %d" % (body, status))
    listed = (await backend.control("GET", "/control/rtc-rooms"))["dep/r1"]
    check({entry["puid"]: entry["connected"] for entry in listed} == {"bob": True, "zed": False},
          "the room reports bob connected to the media server, zed not: %s" % listed)

    status, _ = await backend.request("POST", room + "/participants/bob", {"hardMuted": True}, bearer)
    check(status == 204, "bob is hard-muted: %d" % status)
    told = await wait_for(lambda: asyncio.sleep(0, {"ev": "control", "message": {"type": "remote_mute_audio",
                                                                                "is_muted": 1}} in events), PATIENCE)
    check(bool(told), "bob is told of the mute")
    before = await media_of("r1", "bob")

    # A second of his packets (50) reaches the server while he is muted.
    async def heard_on():
        after = await media_of("r1", "bob")
        return after if after["packets"] >= before["packets"] + 50 else None
    after = await wait_for(heard_on, PATIENCE) or await media_of("r1", "bob")
    check(after["forwarded"] == before["forwarded"] and after["packets"] > before["packets"],
          "the server hears bob but forwards none of his audio: %s -> %s" % (before, after))

    status, _ = await backend.request("POST", room + "/participants/bob", {"hardMuted": False}, bearer)
    check(status == 204, "bob's mute is lifted: %d" % status)

    async def forwarding():
        return (await media_of("r1", "bob"))["forwarded"] > after["forwarded"]
    check(bool(await wait_for(forwarding, PATIENCE)), "his audio is forwarded again")


async def stun_checks(backend, joined):
    """Checks the ICE-lite side answers: only a check signed with the participant's pwd gets a success."""
    peer = await joined("dave", "r3")
    ufrag, pwd = peer.join_res["ice"]["ufrag"], peer.join_res["ice"]["pwd"]
    probe = await StunProbe(peer).open()
    stun = probe.stun
    good = await probe.ask(ufrag + ":client", pwd.encode())
    check(good is not None and good.message_class == stun.Class.RESPONSE
          and good.attributes.get("XOR-MAPPED-ADDRESS") == probe.transport.get_extra_info("sockname")
          and stun.parse_message(bytes(good), integrity_key=pwd.encode()) is not None,
          "a check signed with the participant's pwd is answered, signed with it")
    for name, username, key in (("another pwd", ufrag + ":client", b"not-the-password-at-all"),
                                ("no integrity", ufrag + ":client", None)):
        answer = await probe.ask(username, key, nominate=True)
        check(answer is not None and answer.message_class == stun.Class.ERROR
              and answer.attributes.get("ERROR-CODE", (0,))[0] == 401, "a check with %s gets 401" % name)
    # An answer that never comes: a second is as long as the answered checks above took.
    check(await probe.ask("nobody:client", pwd.encode(), seconds=1.0) is None,
          "a check for an unknown ufrag is not answered")
    media = (await backend.control("GET", "/control/media/rooms"))["rooms"]["r3"]["dave"]["media"]
    check(media["ice"] == "waiting" and media["checks"] == 1, "the unsigned and wrongly signed nominations took nothing: %s" % media)
    probe.transport.close()
    await peer.close()


async def slow_engine(backend, gate):
    """With aiortc still loading (the backend's load held until the gate file exists), the first participants' checks
    sent right after their "join_res" are answered, as a client's checks give up after about 2 s; their media starts
    once aiortc is there."""
    events = []
    first = await join_peer(backend, "erin", "r4", events)
    second = await join_peer(backend, "finn", "r4", events)
    for peer in (first, second):
        probe = await StunProbe(peer).open()
        answer = await probe.ask(peer.join_res["ice"]["ufrag"] + ":client", peer.join_res["ice"]["pwd"].encode(),
                                 nominate=True)
        check(answer is not None and answer.message_class == probe.stun.Class.RESPONSE,
              "%s's first check is answered while aiortc loads" % peer.join_res["user_token"])
        probe.transport.close()

    async def media():
        rooms = (await backend.control("GET", "/control/media/rooms"))["rooms"]
        return [rooms.get("r4", {}).get(puid, {}).get("media") for puid in ("erin", "finn")]
    check(await media() == [None, None], "aiortc was still loading when they were answered")
    open(gate, "w").close()

    async def nominated():
        return all(each is not None and each["ice"] == "nominated" for each in await media())
    check(bool(await wait_for(nominated, PATIENCE)), "their media starts nominated once aiortc is loaded")
    await first.close()
    await second.close()


def main():
    with tempfile.TemporaryDirectory() as folder:
        backend = Backend(folder)
        try:
            asyncio.run(asyncio.wait_for(scenario(backend), 6 * PATIENCE))
        finally:
            backend.stop()
    with tempfile.TemporaryDirectory() as folder:
        gate = os.path.join(folder, "engine-gate")
        os.environ["TAV_MEDIA_ENGINE_GATE"] = gate
        backend = Backend(folder)
        del os.environ["TAV_MEDIA_ENGINE_GATE"]
        try:
            asyncio.run(asyncio.wait_for(slow_engine(backend, gate), 3 * PATIENCE))
        finally:
            backend.stop()
    if failures:
        print("%d check(s) failed" % len(failures))
        sys.exit(1)
    print("all passed")


if __name__ == "__main__":
    main()
