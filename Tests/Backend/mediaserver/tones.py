"""Tones for the media tests: a tone track at real-time pace, and the strongest frequency of a second of audio."""
import asyncio
import fractions
import time

import numpy
from aiortc.mediastreams import MediaStreamTrack
from av import AudioFrame

RATE = 48000
FRAME = 960


def tone_samples(hz, first, count=FRAME):
    t = (numpy.arange(count) + first) / RATE
    return (numpy.sin(2 * numpy.pi * hz * t) * 8000).astype(numpy.int16)


def strongest_hz(samples):
    """The strongest frequency (1 Hz steps) of the last second, 0 for less audio or near silence."""
    if len(samples) < RATE:
        return 0
    window = samples.astype(numpy.float64) * numpy.hanning(len(samples))
    spectrum = numpy.abs(numpy.fft.rfft(window))
    spectrum[:50] = 0
    if spectrum.max() < 1e3:
        return 0
    return int(numpy.argmax(spectrum) * RATE / len(samples))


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
        frame = AudioFrame.from_ndarray(self.samples(self.sent).reshape(1, -1), format="s16", layout="mono")
        frame.sample_rate = RATE
        frame.pts = self.sent
        frame.time_base = fractions.Fraction(1, RATE)
        self.sent += FRAME
        return frame

    def samples(self, first):
        """The frame from sample first on, made once it is due."""
        return tone_samples(self.hz, first)
