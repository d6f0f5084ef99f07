#!/usr/bin/env python3
"""Both real FFTs of the library against numpy.fft.rfft / irfft (the same transform: unscaled forward, 1/N
inverse, N/2 + 1 interleaved bins with zero imaginary parts at bins 0 and N/2), through the FftOracle tool."""
import struct
import subprocess
import sys

import numpy as np

RADIX, VECTOR = 0, 1
# Relative L2 error limits: the radix-2 transform builds its twiddles by a running product in single precision,
# which drifts with the size.
LIMITS = {RADIX: 1e-3, VECTOR: 1e-5}
SIZES = {RADIX: range(2, 21), VECTOR: range(5, 18)}


def relative_l2(got, want):
    scale = np.linalg.norm(want)
    return np.linalg.norm(got - want) / (scale if scale > 0 else 1.0)


def transform(tool, implementation, inverse, size_log2, data):
    tool.stdin.write(struct.pack("<3i", implementation, 1 if inverse else 0, size_log2))
    tool.stdin.write(np.asarray(data, dtype="<f4").tobytes())
    tool.stdin.flush()
    n = 1 << size_log2
    count = n if inverse else n + 2
    raw = tool.stdout.read(4 * count)
    if len(raw) != 4 * count:
        raise RuntimeError("the tool stopped answering (exit code %s)" % tool.poll())
    return np.frombuffer(raw, dtype="<f4").astype(np.float64)


def main():
    tool = subprocess.Popen([sys.argv[1]], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    random = np.random.default_rng(2026)
    failures = []
    for implementation in (RADIX, VECTOR):
        name = "radix-2" if implementation == RADIX else "vector"
        for size_log2 in SIZES[implementation]:
            n = 1 << size_log2
            x = random.uniform(-1.0, 1.0, n).astype(np.float32)
            want = np.fft.rfft(x.astype(np.float64))
            got = transform(tool, implementation, False, size_log2, x)
            forward = relative_l2(got[0::2] + 1j * got[1::2], want)
            if got[1] != 0.0 or got[n + 1] != 0.0:
                failures.append("%s %d: non-zero imaginary part at bin 0 or N/2" % (name, n))

            spectrum = (random.normal(size=n // 2 + 1) + 1j * random.normal(size=n // 2 + 1)) * np.sqrt(n)
            spectrum[0] = spectrum[0].real
            spectrum[-1] = spectrum[-1].real
            interleaved = np.empty(n + 2, dtype=np.float32)
            interleaved[0::2] = spectrum.real
            interleaved[1::2] = spectrum.imag
            want_back = np.fft.irfft(interleaved[0::2].astype(np.float64) + 1j * interleaved[1::2], n)
            got_back = transform(tool, implementation, True, size_log2, interleaved)
            inverse = relative_l2(got_back, want_back)

            limit = LIMITS[implementation]
            print("%-8s N=%-8d forward %.2e inverse %.2e (limit %.0e)" % (name, n, forward, inverse, limit))
            if not forward < limit or not inverse < limit:
                failures.append("%s %d: error above %g" % (name, n, limit))
    tool.stdin.write(struct.pack("<3i", -1, 0, 0))
    tool.stdin.close()
    code = tool.wait()
    if code != 0:
        failures.append("the tool ended with code %d" % code)
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
