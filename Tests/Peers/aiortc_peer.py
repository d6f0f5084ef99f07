#!/usr/bin/python3
"""A foreign WebRTC media peer for the tests: aiortc driven by JSON lines on stdin, answering on stdout.

It sends a tone of a given frequency on each of its tracks and reports, per received track, the strongest
frequency of the last second it heard (an FFT over 48000 samples), and its own statistics (RTP and RTCP: round
trip, loss, jitter). Host candidates are on 127.0.0.1 only.
"""
import asyncio
import fractions
import json
import sys
import time
import uuid

import aioice.ice
import numpy
from aiortc import RTCConfiguration, RTCPeerConnection, RTCSessionDescription
from aiortc.mediastreams import MediaStreamTrack
from av import AudioFrame

aioice.ice.get_host_addresses = lambda use_ipv4, use_ipv6: ["127.0.0.1"]

RATE = 48000
FRAME = 960
STATS_KEYS = ("ssrc", "kind", "packetsSent", "packetsReceived", "packetsLost", "fractionLost", "jitter",
              "roundTripTime")


class ToneTrack(MediaStreamTrack):
    kind = "audio"

    def __init__(self, hz):
        super().__init__()
        self.hz = hz
        self.start = None
        self.sent = 0

    async def recv(self):
        if self.start is None:
            self.start = time.time()
        else:
            wait = self.start + self.sent / RATE - time.time()
            if wait > 0:
                await asyncio.sleep(wait)
        t = (numpy.arange(FRAME) + self.sent) / RATE
        samples = (numpy.sin(2 * numpy.pi * self.hz * t) * 8000).astype(numpy.int16).reshape(1, -1)
        frame = AudioFrame.from_ndarray(samples, format="s16", layout="mono")
        frame.sample_rate = RATE
        frame.pts = self.sent
        frame.time_base = fractions.Fraction(1, RATE)
        self.sent += FRAME
        return frame


class Peer:
    def __init__(self):
        self.pc = None
        self.heard = {}
        self.first_frame = {}
        self.started = time.time()

    def emit(self, event):
        sys.stdout.write(json.dumps(event) + "\n")
        sys.stdout.flush()

    def create(self, command):
        self.pc = RTCPeerConnection(RTCConfiguration(iceServers=[]))
        self.started = time.time()

        @self.pc.on("track")
        def on_track(track):
            self.emit({"ev": "track", "kind": track.kind, "id": track.id})
            if track.kind == "audio":
                asyncio.ensure_future(self.listen(track))

        @self.pc.on("connectionstatechange")
        def on_state():
            self.emit({"ev": "connectionState", "state": self.pc.connectionState})

        self.pc.addTrack(ToneTrack(command.get("tone", 440)))

    async def listen(self, track):
        buffer = numpy.zeros(0, dtype=numpy.int16)
        while True:
            try:
                frame = await track.recv()
            except Exception:
                return
            data = frame.to_ndarray().reshape(-1)
            if len(frame.layout.channels) == 2:
                data = data[0::2]
            if track.id not in self.first_frame:
                self.first_frame[track.id] = time.time() - self.started
            buffer = numpy.concatenate([buffer, data])[-RATE:]
            self.heard[track.id] = buffer

    def strongest(self, samples):
        if len(samples) < RATE:
            return 0
        window = samples.astype(numpy.float64) * numpy.hanning(len(samples))
        spectrum = numpy.abs(numpy.fft.rfft(window))
        spectrum[:50] = 0
        if spectrum.max() < 1e3:
            return 0
        return int(numpy.argmax(spectrum) * RATE / len(samples))

    async def handle(self, command):
        op = command.get("op")
        if op == "create":
            self.create(command)
            self.emit({"ev": "created"})
        elif op == "addTone":
            sender = self.pc.addTrack(ToneTrack(command["tone"]))
            # A stream of its own, not the connection's one.
            sender._stream_id = str(uuid.uuid4())
            self.emit({"ev": "toneAdded"})
        elif op == "offer":
            await self.pc.setLocalDescription(await self.pc.createOffer())
            self.emit({"ev": "offer", "sdp": self.pc.localDescription.sdp})
        elif op == "setOffer":
            try:
                await self.pc.setRemoteDescription(RTCSessionDescription(command["sdp"], "offer"))
                self.emit({"ev": "offerSet"})
            except Exception as error:
                self.emit({"ev": "error", "message": str(error)})
        elif op == "answer":
            try:
                await self.pc.setRemoteDescription(RTCSessionDescription(command["sdp"], "offer"))
                await self.pc.setLocalDescription(await self.pc.createAnswer())
                self.emit({"ev": "answer", "sdp": self.pc.localDescription.sdp})
            except Exception as error:
                self.emit({"ev": "error", "message": str(error)})
        elif op == "setAnswer":
            try:
                await self.pc.setRemoteDescription(RTCSessionDescription(command["sdp"], "answer"))
                self.emit({"ev": "answerSet"})
            except Exception as error:
                self.emit({"ev": "error", "message": str(error)})
        elif op == "hear":
            tracks = [{"id": key, "hz": self.strongest(value), "first": self.first_frame.get(key, -1)}
                      for key, value in self.heard.items()]
            self.emit({"ev": "heard", "tracks": tracks})
        elif op == "stats":
            report = await self.pc.getStats()
            objects = []
            for stats in report.values():
                entry = {"id": stats.id, "type": stats.type}
                for key in STATS_KEYS:
                    value = getattr(stats, key, None)
                    if value is not None:
                        entry[key] = value
                objects.append(entry)
            self.emit({"ev": "stats", "stats": objects})
        elif op == "exit":
            if self.pc is not None:
                await self.pc.close()
            self.emit({"ev": "bye"})
            return False
        return True


async def main():
    peer = Peer()
    loop = asyncio.get_running_loop()
    reader = asyncio.StreamReader()
    await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(reader), sys.stdin)
    peer.emit({"ev": "ready"})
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


asyncio.run(main())
