#!/usr/bin/python3
"""The audio latency benchmark's aiortc side, on 127.0.0.1.

"pair N": two aiortc peers in one process; one sends N tone onsets (160 ms of 1 kHz after 240 ms of silence), the
other detects each in the frames its track delivers. Prints {"p50Ms", "p95Ms", "count"}.

"peer N": answers the offer read as one JSON line ({"sdp"}) with {"ev": "answer", "sdp"}; once connected and a
second has passed, sends N onsets, detects those it hears, and on the line {"op": "finish"} prints
{"ev": "onsets", "times", "detections"}. Times are CLOCK_MONOTONIC seconds (Python's
time.monotonic). A device hands a frame over once its last sample is in, so an onset is the time the frame that starts
a tone leaves the track less the frame's 20 ms: when the tone's first sample was captured.
"""
import asyncio
import fractions
import json
import sys
import time

import aioice.ice
import numpy
from aiortc import RTCConfiguration, RTCPeerConnection, RTCSessionDescription
from aiortc.mediastreams import MediaStreamError, MediaStreamTrack
from av import AudioFrame

aioice.ice.get_host_addresses = lambda use_ipv4, use_ipv6: ["127.0.0.1"]

RATE = 48000
FRAME = 960
TONE_FRAMES = 8  # 160 ms
SILENT_FRAMES = 12  # 240 ms
THRESHOLD_RMS = 1000


class PacedTrack(MediaStreamTrack):
    """20 ms mono frames at the pace of a device; samples() gives each frame's, from self.sent on."""

    kind = "audio"

    def __init__(self):
        super().__init__()
        self.start = None
        self.sent = 0

    def samples(self):
        return numpy.zeros(FRAME, dtype=numpy.int16)

    def tone(self):
        t = (numpy.arange(FRAME) + self.sent) / RATE
        return (numpy.sin(2 * numpy.pi * 1000 * t) * 8000).astype(numpy.int16)

    async def recv(self):
        if self.start is None:
            self.start = time.monotonic()
        wait = self.start + self.sent / RATE - time.monotonic()
        if wait > 0:
            await asyncio.sleep(wait)
        frame = AudioFrame.from_ndarray(self.samples().reshape(1, -1), format="s16", layout="mono")
        frame.sample_rate = RATE
        frame.pts = self.sent
        frame.time_base = fractions.Fraction(1, RATE)
        self.sent += FRAME
        return frame


class BurstTrack(PacedTrack):
    """Silence, then bursts of tone once started; the time each burst's first sample was captured."""

    def __init__(self, onsets):
        super().__init__()
        self.onsets = onsets
        self.wanted = 0
        self.burst_frame = -1

    def begin(self, count):
        self.wanted = count
        self.burst_frame = 0

    def samples(self):
        samples = numpy.zeros(FRAME, dtype=numpy.int16)
        if self.burst_frame >= 0:
            phase = self.burst_frame % (SILENT_FRAMES + TONE_FRAMES)
            if phase == SILENT_FRAMES and len(self.onsets) >= self.wanted:
                self.burst_frame = -1
            elif phase >= SILENT_FRAMES:
                samples = self.tone()
                if phase == SILENT_FRAMES:
                    self.onsets.append(time.monotonic() - FRAME / RATE)
            if self.burst_frame >= 0:
                self.burst_frame += 1
        return samples


async def detect(track, detections):
    """The time of each frame whose level rises above the threshold after one below it."""
    loud = False
    while True:
        try:
            frame = await track.recv()
        except MediaStreamError:
            return
        data = frame.to_ndarray().reshape(-1).astype(numpy.float64)
        rms = numpy.sqrt(numpy.mean(data * data)) if len(data) else 0
        if rms > THRESHOLD_RMS and not loud:
            detections.append(time.monotonic())
        loud = rms > THRESHOLD_RMS


def latencies(onsets, detections):
    out = []
    for onset in onsets:
        later = [d for d in detections if onset <= d < onset + (SILENT_FRAMES + TONE_FRAMES) * 0.02]
        if later:
            out.append((later[0] - onset) * 1000)
    return sorted(out)


async def connected(pc):
    while pc.connectionState != "connected":
        if pc.connectionState == "failed":
            raise RuntimeError("connection failed")
        await asyncio.sleep(0.01)


async def send_onsets(pc, track, onsets, count):
    """Once connected and a second has passed, the onsets; then half a second for the last one to arrive."""
    await connected(pc)
    await asyncio.sleep(1)
    track.begin(count)
    while len(onsets) < count:
        await asyncio.sleep(0.1)
    await asyncio.sleep(0.5)


async def run_pair(count):
    onsets, detections = [], []
    sender = RTCPeerConnection(RTCConfiguration(iceServers=[]))
    hearer = RTCPeerConnection(RTCConfiguration(iceServers=[]))
    track = BurstTrack(onsets)
    sender.addTrack(track)
    hearer.addTransceiver("audio", direction="recvonly")

    @hearer.on("track")
    def on_track(remote):
        asyncio.ensure_future(detect(remote, detections))

    await hearer.setLocalDescription(await hearer.createOffer())
    await sender.setRemoteDescription(hearer.localDescription)
    await sender.setLocalDescription(await sender.createAnswer())
    await hearer.setRemoteDescription(sender.localDescription)
    await send_onsets(sender, track, onsets, count)
    found = latencies(onsets, detections)
    await sender.close()
    await hearer.close()
    if not found:
        print(json.dumps({"p50Ms": -1, "p95Ms": -1, "count": 0}))
        return
    print(json.dumps({"p50Ms": found[len(found) // 2], "p95Ms": found[min(len(found) - 1, len(found) * 95 // 100)],
                      "count": len(found)}))


async def run_peer(count):
    loop = asyncio.get_running_loop()
    reader = asyncio.StreamReader()
    await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(reader), sys.stdin)
    offer = json.loads(await reader.readline())
    onsets, detections = [], []
    pc = RTCPeerConnection(RTCConfiguration(iceServers=[]))
    track = BurstTrack(onsets)
    pc.addTrack(track)

    @pc.on("track")
    def on_track(remote):
        asyncio.ensure_future(detect(remote, detections))

    await pc.setRemoteDescription(RTCSessionDescription(offer["sdp"], "offer"))
    await pc.setLocalDescription(await pc.createAnswer())
    print(json.dumps({"ev": "answer", "sdp": pc.localDescription.sdp}), flush=True)
    await send_onsets(pc, track, onsets, count)
    while True:
        line = await reader.readline()
        if not line or json.loads(line).get("op") == "finish":
            break
    print(json.dumps({"ev": "onsets", "times": onsets, "detections": detections}), flush=True)
    await pc.close()


if __name__ == "__main__":
    mode, onset_count = sys.argv[1], int(sys.argv[2])
    asyncio.run(run_pair(onset_count) if mode == "pair" else run_peer(onset_count))
