#!/usr/bin/python3
"""A client of the test backend's media server, driven by JSON lines on stdin and answering on stdout.

"join" opens the control channel (wss, sub-protocol "wss", trusting SSL_CERT_FILE), sends "join" and reports
"join_res"; later control messages are reported as they come. "media" gives aiortc, an ordinary WebRTC stack, the
server's ICE-lite offer written from "join_res" as the client does (audio mid 0, data mid 1, one sendonly audio
section per other participant), answers it sending a tone on the SSRC the server assigned, and sends "join_update"
with the answer's fingerprint (or a given one). "joinUpdate" sends any fingerprint, for a client whose media is
elsewhere. "data" sends a data message (hex), "hear" reports the tone per received track and the data received.
"mark" starts a record of each received frame's level, which "levels" reports per sending participant.
"""
import asyncio
import base64
import json
import os
import ssl
import sys
import time

import aiohttp
import aioice.ice
import numpy
from aiortc import RTCConfiguration, RTCPeerConnection, RTCSessionDescription

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Backend"))
from mediaserver.tones import RATE, ToneTrack, strongest_hz as strongest  # noqa: E402

aioice.ice.get_host_addresses = lambda use_ipv4, use_ipv6: ["127.0.0.1"]


def stream_id(puid):
    return base64.b64encode(puid.encode("utf-8")).decode("ascii")


def lite_offer(join_res, remote):
    """The server's offer as the client writes it; remote: [(puid, audio SSRC)] of the other participants."""
    candidate = "a=candidate:0 1 UDP 2122318079 %s %d typ host" % (join_res["ipv4"], join_res["udp_port"])
    mids = ["0", "1"] + [str(2 + index) for index in range(len(remote))]
    lines = ["v=0", "o=- 4497464085605897243 2 IN IP4 127.0.0.1", "s=-", "t=0 0", "a=ice-lite",
             "a=msid-semantic:WMS *", "a=group:BUNDLE " + " ".join(mids),
             "a=ice-ufrag:" + join_res["ice"]["ufrag"], "a=ice-pwd:" + join_res["ice"]["pwd"],
             "a=fingerprint:" + join_res["fingerprint"]["fingerprint"], "a=setup:actpass"]

    def audio(mid, direction):
        return ["m=audio 9 UDP/TLS/RTP/SAVPF 100", "c=IN IP4 0.0.0.0", "a=rtcp:9 IN IP4 0.0.0.0", "a=mid:" + mid,
                "a=rtcp-mux", "a=bundle-only", "a=rtcp-rsize",
                "a=extmap:1 http://www.webrtc.org/experiments/rtp-hdrext/abs-send-time",
                "a=extmap:5 urn:ietf:params:rtp-hdrext:ssrc-audio-level", candidate,
                "a=rtpmap:100 opus/48000/2", "a=fmtp:100 minptime=10;useinbandfec=1;usedtx=0",
                "a=rtcp-fb:100 transport-cc", "a=ptime:20"] + direction
    lines += audio("0", ["a=recvonly", "a=msid:local audio-local"])
    lines += ["m=application 9 UDP/DTLS/SCTP webrtc-datachannel", "c=IN IP4 0.0.0.0", "a=bundle-only",
              "a=setup:actpass", "a=mid:1", "a=sctp-port:5000", "a=max-message-size:262144", candidate]
    for index, (puid, ssrc) in enumerate(remote):
        name = stream_id(puid)
        lines += audio(str(2 + index), ["a=sendonly", "a=msid:%s audio-%s" % (name, name),
                                        "a=ssrc:%d cname:%s" % (ssrc, name)])
    return "".join(line + "\r\n" for line in lines)


class MediaPeer:
    def __init__(self, emit):
        self.emit = emit
        self.session = None
        self.ws = None
        self.join_res = None
        self.remote = []
        self.offer_given = None
        self.pc = None
        self.channel = None
        self.heard = {}
        # Per received track, each frame's RMS level in dBFS since "mark"; None before it.
        self.levels = None
        self.data = []
        self.started = time.time()
        self.times = {}

    async def join(self, command):
        context = ssl.create_default_context(cafile=os.environ.get("SSL_CERT_FILE"))
        self.session = aiohttp.ClientSession()
        self.ws = await self.session.ws_connect(command["url"], protocols=("wss",), ssl=context, heartbeat=None)
        await self.ws.send_str(json.dumps({"type": "join", "ticket": command["ticket"],
                                           "user_token": command["puid"],
                                           "options": command.get("options", ["sctp"]),
                                           "status": {"is_muted": 0, "is_audio_only": 1, "is_screencast": 0}}))
        asyncio.ensure_future(self.read())

    async def read(self):
        async for message in self.ws:
            if message.type != aiohttp.WSMsgType.TEXT:
                break
            try:
                parsed = json.loads(message.data)
            except ValueError:
                continue
            if isinstance(parsed, dict) and parsed.get("type") == "join_res":
                self.join_res = parsed
                self.remote = [(user["user_token"], user["ssrc"]["audio"])
                               for user in (json.loads(text) for text in parsed.get("users", []))]
                self.emit({"ev": "join_res", "message": parsed})
            elif isinstance(parsed, dict) and parsed.get("type") == "user_joined":
                # As the client does: the new participant's section is appended and the offer applied again.
                self.remote.append((parsed["user_token"], parsed["ssrc"]["audio"]))
                if self.pc is not None and self.offer_given is None:
                    await self.negotiate(lite_offer(self.join_res, self.remote))
                self.emit({"ev": "control", "message": parsed})
            else:
                self.emit({"ev": "control", "message": parsed})

    async def join_update(self, fingerprint):
        await self.ws.send_str(json.dumps({"type": "join_update", "fingerprint": {"fingerprint": fingerprint}}))

    async def media(self, command):
        self.offer_given = command.get("sdp")
        offer = self.offer_given or lite_offer(self.join_res, self.remote)
        self.pc = RTCPeerConnection(RTCConfiguration(iceServers=[]))
        self.started = time.time()

        @self.pc.on("track")
        def on_track(track):
            asyncio.ensure_future(self.listen(track))

        @self.pc.on("connectionstatechange")
        def on_state():
            self.times.setdefault(self.pc.connectionState, round(time.time() - self.started, 3))
            self.emit({"ev": "connectionState", "state": self.pc.connectionState})

        sender = self.pc.addTrack(ToneTrack(command.get("tone", 440)))
        await self.pc.setRemoteDescription(RTCSessionDescription(offer, "offer"))
        sender._ssrc = self.join_res["ssrc"]["audio"]
        self.channel = self.pc.createDataChannel("data", negotiated=True, id=1)
        self.channel.on("message", lambda message: self.data.append(
            message.hex() if isinstance(message, bytes) else message.encode().hex()))
        await self.pc.setLocalDescription(await self.pc.createAnswer())
        sdp = self.pc.localDescription.sdp
        fingerprint = [line[len("a=fingerprint:"):] for line in sdp.splitlines() if line.startswith("a=fingerprint:")]
        await self.join_update(command.get("fingerprint") or fingerprint[0])
        self.emit({"ev": "answer", "sdp": sdp})

    async def negotiate(self, offer):
        await self.pc.setRemoteDescription(RTCSessionDescription(offer, "offer"))
        await self.pc.setLocalDescription(await self.pc.createAnswer())

    async def listen(self, track):
        while True:
            try:
                frame = await track.recv()
            except Exception:
                return
            data = frame.to_ndarray().reshape(-1)
            if len(frame.layout.channels) == 2:
                data = data[0::2]
            self.hear(track, data)

    def hear(self, track, data):
        """One frame of a received track (mono, RATE): the last second of each is kept."""
        kept = self.heard.get(track.id, numpy.zeros(0, dtype=numpy.int16))
        self.heard[track.id] = numpy.concatenate([kept, data])[-RATE:]
        if self.levels is not None:
            rms = numpy.sqrt(numpy.mean(data.astype(numpy.float64) ** 2)) / 32768 if len(data) else 0
            self.levels.setdefault(track.id, []).append(round(20 * numpy.log10(rms), 1) if rms > 0 else -200.0)

    async def handle(self, command):
        op = command.get("op")
        try:
            if op == "join":
                await self.join(command)
            elif op == "joinUpdate":
                await self.join_update(command["fingerprint"])
                self.emit({"ev": "updated"})
            elif op == "media":
                await self.media(command)
            elif op == "data":
                self.channel.send(bytes.fromhex(command["hex"]))
                self.emit({"ev": "sent"})
            elif op == "hear":
                self.emit({"ev": "heard", "tracks": [strongest(value) for value in self.heard.values()],
                           "data": self.data, "times": self.times})
            elif op == "mark":
                self.levels = {}
                self.emit({"ev": "marked"})
            elif op == "levels":
                # The sections' track ids are "audio-" and the sender's stream id, the base64 of its id.
                self.emit({"ev": "levels", "tracks": {
                    base64.b64decode(track[len("audio-"):]).decode("utf-8", "replace"): values
                    for track, values in (self.levels or {}).items() if track.startswith("audio-")}})
            elif op == "exit":
                await self.close()
                self.emit({"ev": "bye"})
                return False
        except Exception as error:
            self.emit({"ev": "error", "message": "%s: %s" % (type(error).__name__, error)})
        return True

    async def close(self):
        if self.pc is not None:
            await self.pc.close()
        if self.ws is not None:
            await self.ws.close()
        if self.session is not None:
            await self.session.close()


def emit(event):
    sys.stdout.write(json.dumps(event) + "\n")
    sys.stdout.flush()


async def serve(peer, ready):
    """Emits ready, then hands each JSON line of standard input to peer until it answers False or the input ends."""
    loop = asyncio.get_running_loop()
    reader = asyncio.StreamReader()
    await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(reader), sys.stdin)
    emit(ready)
    while True:
        line = await reader.readline()
        if not line:
            break
        try:
            command = json.loads(line)
        except ValueError:
            continue
        if not await peer.handle(command):
            break
    await peer.close()


async def main():
    await serve(MediaPeer(emit), {"ev": "ready"})


if __name__ == "__main__":
    asyncio.run(main())
