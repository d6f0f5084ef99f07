#!/usr/bin/python3
"""The jitter-loss benchmark's aiortc baseline, on 127.0.0.1.

"pair LOSSES SECONDS": for each share in the comma-separated LOSSES, two aiortc peers in one process; the sender's
DTLS transport drops that share of the datagrams it sends and holds each of the others a further uniform 0..40 ms
(so they may swap places), and the sender plays 1 kHz. After a settling second from the first frame heard, the
receiving track is measured for SECONDS. Prints one line per share: {"loss", "expected", "delivered", "hz"}: the
samples per channel the span should hold, those the track delivered in it (aiortc does not conceal: a lost frame is
missing), and the strongest frequency of the last second delivered.
"""
import asyncio
import json
import random
import sys
import time

import numpy
from aiortc import RTCConfiguration, RTCPeerConnection
from aiortc.mediastreams import MediaStreamError

# The latency benchmark's side: its paced track, on 127.0.0.1 only.
from aiortc_latency import RATE, PacedTrack

JITTER_S = 0.040


class ToneTrack(PacedTrack):
    """1 kHz throughout."""

    def samples(self):
        return self.tone()


def lossy(transport, loss, rng):
    """The transport's send path with the share dropped and the rest delayed."""
    send = transport._send_rtp
    loop = asyncio.get_running_loop()

    async def later(data):
        try:
            await send(data)
        except ConnectionError:
            pass

    async def drop_or_delay(data):
        if rng.random() < loss:
            return
        loop.call_later(rng.uniform(0, JITTER_S), lambda: asyncio.ensure_future(later(data)))

    transport._send_rtp = drop_or_delay


def strongest_hz(mono):
    """The strongest whole frequency of the last second delivered. At high loss less than a second may be delivered
    in all: what there is is padded to a second, so that its bins stay whole hertz (the tone's 20 ms frames hold whole
    cycles, so the frames delivered join without a break in its phase)."""
    if len(mono) == 0:
        return 0
    spectrum = numpy.abs(numpy.fft.rfft(mono[-RATE:].astype(numpy.float64), n=RATE))
    return int(numpy.argmax(spectrum[900:1101]) + 900)


async def measure(remote, seconds, out):
    """Counts what the track delivers from a second after its first frame, for the span."""
    begin = None
    delivered = 0
    kept = []
    while True:
        try:
            frame = await remote.recv()
        except MediaStreamError:
            return
        now = time.monotonic()
        if begin is None:
            begin = now + 1.0
        if now < begin:
            continue
        if now >= begin + seconds:
            break
        data = frame.to_ndarray().reshape(-1)
        channels = len(frame.layout.channels)
        delivered += frame.samples
        kept.append(data[0::channels] if channels > 1 else data)
    out["expected"] = int(seconds * RATE)
    out["delivered"] = delivered
    out["hz"] = strongest_hz(numpy.concatenate(kept)) if kept else 0


async def run_one(loss, seconds):
    sender = RTCPeerConnection(RTCConfiguration(iceServers=[]))
    hearer = RTCPeerConnection(RTCConfiguration(iceServers=[]))
    sender.addTrack(ToneTrack())
    hearer.addTransceiver("audio", direction="recvonly")
    out = {"loss": loss, "expected": 0, "delivered": 0, "hz": 0}
    done = asyncio.get_running_loop().create_future()

    @hearer.on("track")
    def on_track(remote):
        async def run():
            await measure(remote, seconds, out)
            if not done.done():
                done.set_result(True)

        asyncio.ensure_future(run())

    await hearer.setLocalDescription(await hearer.createOffer())
    await sender.setRemoteDescription(hearer.localDescription)
    await sender.setLocalDescription(await sender.createAnswer())
    await hearer.setRemoteDescription(sender.localDescription)
    lossy(sender.getSenders()[0].transport, loss, random.Random(1234))
    try:
        await asyncio.wait_for(done, seconds + 20)
    except asyncio.TimeoutError:
        pass
    await sender.close()
    await hearer.close()
    print(json.dumps(out), flush=True)


async def run_pair(losses, seconds):
    for loss in losses:
        await run_one(loss, seconds)


if __name__ == "__main__":
    mode, shares, span = sys.argv[1], sys.argv[2], float(sys.argv[3])
    if mode == "pair":
        asyncio.run(run_pair([float(share) for share in shares.split(",")], span))
