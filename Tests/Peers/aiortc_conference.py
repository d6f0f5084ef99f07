#!/usr/bin/python3
"""An aiortc participant of the backend's media server for the conference benchmark, driven by JSON lines.

Arguments: its name, the room's control URL, its room token and how many others it waits for. It joins as
media_server_peer's client does and sends 240 ms of silence then 160 ms of a tone, again and again. It reports
{"ev": "ready"} once it hears every other participant; {"op": "measure", "seconds": S} then measures S seconds and
reports {"ev": "result"} with the CLOCK_MONOTONIC time of each tone onset it sent, of each one it heard (a 10 ms block
rising above the threshold after one below it), and its process CPU time over those seconds.
"""
import asyncio
import sys
import time

import numpy

import media_server_peer
from mediaserver.tones import RATE, ToneTrack, tone_samples

PERIOD = RATE * 400 // 1000
TONE_FROM = RATE * 240 // 1000
BLOCK = RATE // 100
THRESHOLD_RMS = 1000


class Measure:
    def __init__(self):
        self.on = False
        self.onsets = []
        self.detections = []


MEASURE = Measure()


class BurstTrack(ToneTrack):
    def samples(self, first):
        tone = tone_samples(self.hz, first)
        if MEASURE.on and first % PERIOD <= TONE_FROM < first % PERIOD + len(tone):
            MEASURE.onsets.append(time.monotonic())
        loud = (numpy.arange(first, first + len(tone)) % PERIOD) >= TONE_FROM
        return numpy.where(loud, tone, 0).astype(numpy.int16)


class ConferencePeer(media_server_peer.MediaPeer):
    def __init__(self):
        # The client's own events are not the benchmark's.
        super().__init__(lambda event: None)
        self.loud = {}

    async def handle(self, command):
        if command.get("op") != "measure":
            return True
        cpu, wall = time.process_time(), time.monotonic()
        MEASURE.on = True
        await asyncio.sleep(command["seconds"])
        MEASURE.on = False
        media_server_peer.emit({"ev": "result", "cpu": (time.process_time() - cpu) / (time.monotonic() - wall),
                                "onsets": MEASURE.onsets, "detections": MEASURE.detections})
        return False

    def hear(self, track, data):
        self.heard[track.id] = True
        for first in range(0, len(data) - BLOCK + 1, BLOCK):
            now = float(numpy.sqrt(numpy.mean(data[first:first + BLOCK].astype(numpy.float64) ** 2))) > THRESHOLD_RMS
            if MEASURE.on and now and not self.loud.get(track.id):
                MEASURE.detections.append(time.monotonic())
            self.loud[track.id] = now


async def main():
    name, url, token, others = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    media_server_peer.ToneTrack = BurstTrack
    peer = ConferencePeer()
    await peer.join({"url": url, "ticket": token, "puid": name})
    while peer.join_res is None:
        await asyncio.sleep(0.01)
    await peer.media({"tone": 440 + 110 * (sum(name.encode()) % 8)})
    while peer.pc.connectionState != "connected" or len(peer.heard) < others:
        await asyncio.sleep(0.01)
    await media_server_peer.serve(peer, {"ev": "ready"})


if __name__ == "__main__":
    asyncio.run(main())
