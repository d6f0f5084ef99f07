"""The media server's media: one aiortc object stack per participant over the ICE-lite shim, and forwarding.

Per participant: RTCIceTransport over a LiteConnection, RTCDtlsTransport as the DTLS server whose certificate check
wants the fingerprint the participant sent in "join_update", an RTCRtpReceiver for its audio (opus 100, extensions
1 abs-send-time and 5 audio level, as the client's synthesised offer announces), one RTCRtpSender per other
participant on the SSRC announced for that one (with reserved audio streams, one per reserved SSRC, made once and
carrying one source after another), and RTCSctpTransport (port 5000) with the pre-negotiated channel 1.
Audio is decoded and encoded again for each listener, each packet as it arrives (no jitter buffer: the forwarding adds
no delay of its own, before or after a loss, so that the delay a listener measures is the clients'); data messages go
to the others with a type-2 element holding the sender's participant id. Synthetic participants send a tone and have no transport. A hard-muted participant's
audio is still received and measured but goes to nobody.
"""
import asyncio
import fractions
import struct
import sys
import time
import traceback

import numpy
from aiortc import (RTCCertificate, RTCDtlsFingerprint, RTCDtlsParameters, RTCDtlsTransport, RTCIceGatherer,
                    RTCIceParameters, RTCIceTransport, RTCRtpReceiver, RTCRtpSender, RTCSctpTransport)
from aiortc.mediastreams import MediaStreamError, MediaStreamTrack
from aiortc.rtcdatachannel import RTCDataChannel, RTCDataChannelParameters
from aiortc.rtcrtpreceiver import RemoteStreamTrack
from aiortc.rtcrtpparameters import (RTCRtcpParameters, RTCRtpCodecParameters, RTCRtpDecodingParameters,
                                     RTCRtpHeaderExtensionParameters, RTCRtpReceiveParameters,
                                     RTCRtpSendParameters)
from aiortc.rtcsctptransport import RTCSctpCapabilities
from aiortc.jitterbuffer import JitterFrame
from aiortc.utils import uint16_add, uint16_gt
from av import AudioFrame
from OpenSSL import SSL, crypto

from mediaserver.tones import FRAME, RATE, strongest_hz, tone_samples

TIME_BASE = fractions.Fraction(1, RATE)
OPUS = RTCRtpCodecParameters(mimeType="audio/opus", clockRate=48000, channels=2, payloadType=100,
                             parameters={"minptime": 10, "useinbandfec": 1})
EXTENSIONS = [RTCRtpHeaderExtensionParameters(id=1, uri="http://www.webrtc.org/experiments/rtp-hdrext/abs-send-time"),
              RTCRtpHeaderExtensionParameters(id=5, uri="urn:ietf:params:rtp-hdrext:ssrc-audio-level")]
SCTP_PORT = 5000
DATA_STREAM = 1


def spawn(coroutine):
    """A task whose failure is printed rather than lost."""
    task = asyncio.ensure_future(coroutine)

    def done(finished):
        if not finished.cancelled() and finished.exception() is not None:
            traceback.print_exception(finished.exception(), file=sys.stderr)
    task.add_done_callback(done)
    return task


def tlv(kind, value):
    return struct.pack("!HH", kind, len(value)) + value


def parse_tlv(message):
    """The (type, value) elements of a data message, or None when it does not end exactly after its elements."""
    elements = []
    at = 0
    while len(message) - at >= 4:
        kind, length = struct.unpack_from("!HH", message, at)
        if length > len(message) - at - 4:
            return None
        elements.append((kind, message[at + 4:at + 4 + length]))
        at += 4 + length
    return elements if elements and at == len(message) else None


def stamped(message, sender):
    """The message for the others: the sender's id as the type-2 text, the rest as it came."""
    elements = parse_tlv(message)
    if elements is None:
        return None
    return tlv(2, sender.encode("utf-8")) + b"".join(tlv(kind, value) for kind, value in elements if kind != 2)


class CheckingCertificate(RTCCertificate):
    """The server's certificate whose handshakes fail (with an alert to the client) unless the client's certificate
    has the fingerprint the participant announced."""

    def __init__(self, certificate, expected):
        super().__init__(key=certificate._key, cert=certificate._cert)
        self.expected = expected

    def _create_ssl_context(self):
        context = super()._create_ssl_context()

        def verify(connection, x509, errno, depth, ok):
            if depth != 0:
                return True
            wanted = self.expected()
            return wanted is not None and x509.digest("SHA256").decode("ascii").lower() == wanted.lower()
        context.set_verify(SSL.VERIFY_PEER | SSL.VERIFY_FAIL_IF_NO_PEER_CERT, verify)
        return context


class CountingDtlsTransport(RTCDtlsTransport):
    """Notes each incoming RTP packet's SSRC, payload type and header-extension ids before aiortc routes it."""

    def __init__(self, transport, certificates, source):
        super().__init__(transport, certificates)
        self.source = source

    async def _handle_rtp_data(self, data, arrival_time_ms):
        self.source.note_rtp(data)
        await super()._handle_rtp_data(data, arrival_time_ms)


class ArrivalOrder:
    """Stands in for the receiver's audio jitter buffer, which waits at a hole until 16 packets have piled up and then
    hands out one frame per arriving packet: a single lost packet delayed the forwarding by 15 packets for good. Here
    each packet (one opus frame) goes to the decoder as it comes; one older than the last handed on is dropped, unless
    it is so much older that the stream started its numbers again."""

    RESTARTED = 100

    def __init__(self):
        self.last = None

    def add(self, packet):
        """(no picture loss, the frame or None), as the jitter buffer answers."""
        sequence = packet.sequence_number
        if (self.last is not None and not uint16_gt(sequence, self.last)
                and uint16_add(self.last, -sequence) < self.RESTARTED):
            return False, None
        self.last = sequence
        return False, JitterFrame(data=packet._data, timestamp=packet.timestamp)


class ForwardTrack(MediaStreamTrack):
    """One source's audio towards one listener (a reserved stream's: one source after another): its own timestamps,
    which move on by the time that passed while it had nothing to send, at most a few frames queued."""

    kind = "audio"

    # A wait longer than this many frames is a pause, not the pace of the frames.
    PAUSE_FRAMES = 5

    def __init__(self):
        super().__init__()
        self.queue = asyncio.Queue()
        self.sent = 0
        self.last = None

    def push(self, samples):
        while self.queue.qsize() > 10:
            self.queue.get_nowait()
        self.queue.put_nowait(samples)

    def clear(self):
        """Forgets the frames not yet sent: the stream's source has gone."""
        while not self.queue.empty():
            self.queue.get_nowait()

    async def recv(self):
        samples = await self.queue.get()
        if samples is None:
            raise MediaStreamError
        now = time.monotonic()
        if self.last is not None:
            waited = round((now - self.last) * RATE / FRAME) - 1
            if waited > self.PAUSE_FRAMES:
                self.sent += waited * FRAME
        self.last = now
        frame = AudioFrame.from_ndarray(samples, format="s16", layout="stereo")
        frame.sample_rate = RATE
        frame.pts = self.sent
        frame.time_base = TIME_BASE
        self.sent += FRAME
        return frame

    def stop(self):
        self.queue.put_nowait(None)
        super().stop()


class Source:
    """A participant as the server has it: what it sent and the last second of its audio."""

    def __init__(self, hub, participant, room):
        self.hub = hub
        self.participant = participant
        self.room = room
        self.puid = participant["puid"]
        self.audio_ssrc = participant["ssrc"]["audio"]
        self.packets = 0
        self.ssrcs = set()
        self.payload_types = set()
        self.extensions = set()
        self.data_received = 0
        self.data_sent = 0
        self.data_relayed = 0
        self.forwarded = 0
        self.heard = numpy.zeros(0, dtype=numpy.int16)
        self.tasks = []
        self.closed = False
        # Speaking, from the audio level each packet carries: loud within the last SPEAKING_HOLD seconds.
        self.speaking = False
        self.loud_at = None

    # A packet at -40 dBov or louder is speech; speaking ends 0.4 s after the last such packet.
    SPEAKING_DBOV = 40
    SPEAKING_HOLD = 0.4

    def note_level(self, level):
        now = asyncio.get_running_loop().time()
        if level is not None and level <= self.SPEAKING_DBOV:
            self.loud_at = now
        speaking = self.loud_at is not None and now - self.loud_at <= self.SPEAKING_HOLD
        if speaking != self.speaking:
            self.speaking = speaking
            self.hub.speaking_changed(self.room, self.puid, speaking)

    def note_rtp(self, data):
        if len(data) < 12:
            return
        self.packets += 1
        self.payload_types.add(data[1] & 0x7F)
        self.ssrcs.add(struct.unpack_from("!I", data, 8)[0])
        start = 12 + 4 * (data[0] & 0x0F)
        if data[0] & 0x10 and len(data) >= start + 4:
            profile, words = struct.unpack_from("!HH", data, start)
            at, end = start + 4, min(len(data), start + 4 + 4 * words)
            while profile == 0xBEDE and at < end:
                if data[at] == 0:
                    at += 1
                    continue
                ident, length = data[at] >> 4, (data[at] & 0x0F) + 1
                if ident == 15:
                    break
                self.extensions.add(ident)
                if ident == 5 and at + 1 < end:
                    self.note_level(data[at + 1] & 0x7F)
                at += 1 + length

    def audio(self, stereo):
        """One decoded 20 ms frame of this participant: kept for the report and sent on to the listeners."""
        self.heard = numpy.concatenate([self.heard, stereo.reshape(-1)[0::2]])[-RATE:]
        if not self.participant.get("hardMuted"):
            self.forwarded += 1
            self.hub.forward(self, stereo)

    def report(self):
        return {"packets": self.packets, "ssrcs": sorted(self.ssrcs), "payload_types": sorted(self.payload_types),
                "extensions": sorted(self.extensions), "hz": strongest_hz(self.heard),
                "data_received": self.data_received, "data_sent": self.data_sent,
                "data_relayed": self.data_relayed, "forwarded": self.forwarded}

    async def close(self):
        self.closed = True
        for task in self.tasks:
            task.cancel()


class Session(Source):
    """A real participant: the aiortc stack on its server's shared socket."""

    def __init__(self, hub, participant, room, connection, certificate):
        super().__init__(hub, participant, room)
        self.connection = connection
        gatherer = RTCIceGatherer(iceServers=[])
        gatherer._connection = self.connection
        self.ice = RTCIceTransport(gatherer)
        self.dtls = CountingDtlsTransport(self.ice, [CheckingCertificate(certificate, self.fingerprint_value)], self)
        self.dtls._set_role("server")
        self.fingerprint_known = asyncio.Event()
        self.receiver = None
        self.senders = {}  # source puid -> (sender, track, reserved ssrc or None)
        # Reserved ssrc -> (sender, track): a reserved stream is one RTP stream for the session, whichever source it
        # carries, so that its sequence numbers and SRTP packet indices go on rather than start again.
        self.reserved_streams = {}
        self.sctp = None
        self.channel = None
        self.started = time.monotonic()
        self.times = {}
        self.dtls.on("statechange", self.dtls_changed)
        self.tasks.append(spawn(self.run()))

    def fingerprint_value(self):
        given = self.participant.get("fingerprint") or ""
        algorithm, _, value = given.strip().partition(" ")
        return value.strip() if algorithm.lower() == "sha-256" and value.strip() else None

    def fingerprint_given(self):
        self.fingerprint_known.set()

    def dtls_changed(self):
        self.times.setdefault("dtls_" + self.dtls.state, round(time.monotonic() - self.started, 3))
        if self.dtls.state == "failed":
            # aiortc leaves the handshake's alert unsent; the client learns of the failure at once.
            spawn(self.dtls._write_ssl())

    async def run(self):
        await self.ice.start(RTCIceParameters())
        if self.ice.state != "completed":
            return
        self.times["nominated"] = round(time.monotonic() - self.started, 3)
        if self.participant.get("fingerprint"):
            self.fingerprint_known.set()
        await self.fingerprint_known.wait()
        value = self.fingerprint_value() or "00"
        await self.dtls.start(RTCDtlsParameters(fingerprints=[RTCDtlsFingerprint("sha-256", value)], role="server"))
        if self.dtls.state != "connected":
            return
        self.receiver = RTCRtpReceiver("audio", self.dtls)
        self.receiver._RTCRtpReceiver__jitter_buffer = ArrivalOrder()
        self.receiver._track = RemoteStreamTrack(kind="audio")
        await self.receiver.receive(RTCRtpReceiveParameters(
            codecs=[OPUS], headerExtensions=EXTENSIONS, muxId="0",
            encodings=[RTCRtpDecodingParameters(ssrc=self.audio_ssrc, payloadType=OPUS.payloadType)],
            rtcp=RTCRtcpParameters(cname=self.puid, mux=True, ssrc=self.audio_ssrc)))
        self.tasks.append(spawn(self.listen()))
        self.sctp = RTCSctpTransport(self.dtls, SCTP_PORT)
        self.channel = RTCDataChannel(self.sctp, RTCDataChannelParameters(label="data", negotiated=True,
                                                                          id=DATA_STREAM))
        self.channel.on("message", self.data)
        await self.sctp.start(RTCSctpCapabilities(maxMessageSize=262144), SCTP_PORT)
        self.hub.connected(self)

    async def listen(self):
        track = self.receiver.track
        while not self.closed:
            try:
                frame = await track.recv()
            except MediaStreamError:
                return
            stereo = frame.to_ndarray().reshape(1, -1)
            if len(frame.layout.channels) == 1:
                stereo = numpy.repeat(stereo, 2).reshape(1, -1)
            self.audio(stereo)

    def data(self, message):
        if isinstance(message, str):
            message = message.encode("utf-8")
        self.data_received += 1
        forwarded = stamped(message, self.puid)
        if forwarded is not None:
            self.hub.data(self, forwarded)

    def send_data(self, message):
        if self.channel is not None and self.channel.readyState == "open":
            self.channel.send(message)
            self.data_sent += 1
            return True
        return False

    def connected_ready(self):
        return self.dtls.state == "connected" and not self.closed

    def reserved_mapping(self):
        return {entry[2]: puid for puid, entry in self.senders.items() if entry[2] is not None}

    async def listen_to(self, source):
        """Starts carrying source's audio to this participant: a sender on source's SSRC, or with reserved audio
        streams a free one of this participant's pool (none free: not heard), whose sender is made once."""
        if source.puid in self.senders or not self.connected_ready():
            return
        ssrc, reserved = source.audio_ssrc, None
        pool = self.participant.get("reserved") or []
        if pool:
            taken = {entry[2] for entry in self.senders.values()}
            reserved = next((each for each in pool if each not in taken), None)
            if reserved is None:
                return
            ssrc = reserved
        stream = self.reserved_streams.get(reserved) if reserved is not None else None
        made = stream is None
        if made:
            track = ForwardTrack()
            sender = RTCRtpSender(track, self.dtls)
            sender._ssrc = ssrc
            stream = (sender, track)
            if reserved is not None:
                self.reserved_streams[reserved] = stream
        self.senders[source.puid] = (stream[0], stream[1], reserved)
        if reserved is not None and self.hub.on_mapping is not None:
            self.hub.on_mapping(self.room, self.puid, self.reserved_mapping())
        if made:
            await stream[0].send(RTCRtpSendParameters(codecs=[OPUS], headerExtensions=EXTENSIONS, muxId="",
                                                      rtcp=RTCRtcpParameters(cname=source.puid, mux=True, ssrc=ssrc)))

    def hear(self, source, stereo):
        entry = self.senders.get(source.puid)
        if entry is not None:
            entry[1].push(stereo)
        elif self.connected_ready():
            spawn(self.listen_to(source))

    async def drop(self, source):
        entry = self.senders.pop(source.puid, None)
        if entry is None:
            return
        if entry[2] is None:
            entry[1].stop()
            await entry[0].stop()
            return
        # The reserved stream waits, silent, for the next source it carries.
        entry[1].clear()
        if self.hub.on_mapping is not None:
            self.hub.on_mapping(self.room, self.puid, self.reserved_mapping())

    def report(self):
        report = super().report()
        report.update({"ice": "nominated" if self.connection.remote is not None else "waiting",
                       "checks": self.connection.checks, "dtls": self.dtls.state, "times": self.times,
                       "sending": sorted(self.senders)})
        return report

    async def close(self):
        await super().close()
        streams = {(entry[0], entry[1]) for entry in self.senders.values()} | set(self.reserved_streams.values())
        self.senders.clear()
        self.reserved_streams.clear()
        for sender, track in streams:
            track.stop()
            await sender.stop()
        if self.receiver is not None:
            await self.receiver.stop()
        if self.sctp is not None:
            await self.sctp.stop()
        await self.dtls.stop()
        await self.ice.stop()


class ToneSource(Source):
    """A synthetic participant: a tone at 20 ms pace, no transport; data sent to it comes back to its sender."""

    def __init__(self, hub, participant, room, hz, echo):
        super().__init__(hub, participant, room)
        self.hz = float(hz)
        self.echo = echo
        self.tasks.append(spawn(self.play()))

    async def play(self):
        start = time.monotonic()
        made = 0
        while not self.closed:
            mono = tone_samples(self.hz, made)
            self.packets += 1
            # Its level as a packet's audio-level extension would carry it.
            rms = float(numpy.sqrt(numpy.mean(mono.astype(numpy.float64) ** 2)))
            self.note_level(min(127, round(-20 * numpy.log10(rms / 32768))) if rms > 0 else 127)
            self.audio(numpy.repeat(mono, 2).reshape(1, -1))
            made += FRAME
            wait = start + made / RATE - time.monotonic()
            if wait > 0:
                await asyncio.sleep(wait)

    def hear(self, source, stereo):
        pass

    def receive_data(self, sender, message):
        self.data_received += 1
        if self.echo and isinstance(sender, Session):
            sender.send_data(message)
            self.data_sent += 1
        return True

    def report(self):
        report = super().report()
        report["synthetic"] = True
        return report


class Hub:
    """Every participant's media, for all server instances of the backend; game loop only."""

    def __init__(self):
        self.certificates = {}
        self.sources = {}  # (room, puid) -> Source
        # (room, puid, speaking) -> None: the front's listener for speaking changes.
        self.on_speaking = None
        # (room, listener puid, {reserved ssrc: source puid}) -> None: the front's listener for reserved streams.
        self.on_mapping = None
        # A participant that stops sending packets stops speaking too.
        self.speaking_watch = asyncio.ensure_future(self.watch_speaking())

    async def watch_speaking(self):
        while True:
            await asyncio.sleep(0.1)
            for source in list(self.sources.values()):
                if source.speaking:
                    source.note_level(None)

    def speaking_changed(self, room, puid, speaking):
        if self.on_speaking is not None:
            self.on_speaking(room, puid, speaking)

    def add_certificate(self, server, key, cert):
        if server not in self.certificates:
            self.certificates[server] = RTCCertificate(key=crypto.PKey.from_cryptography_key(key),
                                                       cert=crypto.X509.from_cryptography(cert))

    async def joined(self, room, participant, connection):
        """The participant's media over its connection, which the front registered with the shim at its join."""
        await self.left(room, participant["puid"])
        self.sources[(room, participant["puid"])] = Session(self, participant, room, connection,
                                                            self.certificates[participant["server"]])

    def tone(self, room, participant, hz, echo):
        self.sources[(room, participant["puid"])] = ToneSource(self, participant, room, hz, echo)

    def fingerprint(self, room, puid):
        source = self.sources.get((room, puid))
        if isinstance(source, Session):
            source.fingerprint_given()

    async def left(self, room, puid):
        source = self.sources.pop((room, puid), None)
        if source is None:
            return
        await source.close()
        for other in self.room_sources(room):
            if isinstance(other, Session):
                await other.drop(source)

    def room_sources(self, room):
        return [source for (each, _), source in list(self.sources.items()) if each == room]

    def connected(self, session):
        for other in self.room_sources(session.room):
            if other is not session:
                spawn(session.listen_to(other))

    def forward(self, source, stereo):
        for other in self.room_sources(source.room):
            if other is not source:
                other.hear(source, stereo)

    def data(self, sender, message):
        for other in self.room_sources(sender.room):
            if other is sender:
                continue
            if isinstance(other, ToneSource):
                delivered = other.receive_data(sender, message)
            else:
                delivered = other.send_data(message)
            if delivered:
                sender.data_relayed += 1

    def send_as(self, room, puid, payload):
        """A scripted data message in puid's name: the payload element after puid's id, to the room's clients but
        puid's own; puid need not be in the room. The count of clients it went to."""
        message = tlv(2, puid.encode("utf-8")) + tlv(1, payload)
        return sum(1 for other in self.room_sources(room)
                   if isinstance(other, Session) and other.puid != puid and other.send_data(message))

    def report(self, room, puid):
        source = self.sources.get((room, puid))
        return None if source is None else source.report()
