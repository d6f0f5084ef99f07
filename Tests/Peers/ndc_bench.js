// The benchmarks' baseline: two node-datachannel peers in one process on 127.0.0.1, measured the way the library's
// pair is: offer to three negotiated channels open, sequential ping-pongs on "RO" (1,200 bytes unless the third
// argument says), a one-way stream. Every echo and every streamed message is compared with the message sent, as the
// library's side compares its own.
// Prints one JSON line: {"openMs", "rttMedianUs", "streamMs", "intact"}; intact counts the echoes and streamed
// messages that came back as sent (pings + stream count when all did).
'use strict';
const ndc = require('node-datachannel');

ndc.initLogger('Error', () => {});
const pings = Number(process.argv[2] || 1000);
const streamCount = Number(process.argv[3] || 10000);
const size = Number(process.argv[4] || 1200);

function pair() {
  const a = new ndc.PeerConnection('a', { iceServers: [], bindAddress: '127.0.0.1', disableAutoNegotiation: true });
  const b = new ndc.PeerConnection('b', { iceServers: [], bindAddress: '127.0.0.1', disableAutoNegotiation: true });
  // Candidates wait until their receiver has the remote description.
  const held = { a: [], b: [] };
  const ready = { a: false, b: false };
  const deliver = (to, name, candidate, mid) => {
    if (ready[name]) to.addRemoteCandidate(candidate, mid);
    else held[name].push([candidate, mid]);
  };
  const remoteSet = (pc, name) => {
    ready[name] = true;
    for (const [candidate, mid] of held[name]) pc.addRemoteCandidate(candidate, mid);
    held[name] = [];
  };
  a.onLocalDescription((sdp, type) => {
    b.setRemoteDescription(sdp, type);
    remoteSet(b, 'b');
    if (String(type).toLowerCase() === 'offer') b.setLocalDescription('answer');
  });
  b.onLocalDescription((sdp, type) => {
    a.setRemoteDescription(sdp, type);
    remoteSet(a, 'a');
  });
  a.onLocalCandidate((candidate, mid) => deliver(b, 'b', candidate, mid));
  b.onLocalCandidate((candidate, mid) => deliver(a, 'a', candidate, mid));
  return [a, b];
}

function channels(pc) {
  return [
    pc.createDataChannel('RO', { negotiated: true, id: 1 }),
    pc.createDataChannel('RU', { negotiated: true, id: 2, unordered: true }),
    pc.createDataChannel('UU', { negotiated: true, id: 3, unordered: true, maxRetransmits: 0 }),
  ];
}

async function main() {
  const start = process.hrtime.bigint();
  const [a, b] = pair();
  const ca = channels(a);
  const cb = channels(b);
  const opened = Promise.all([...ca, ...cb].map((dc) => new Promise((resolve) => dc.onOpen(resolve))));
  a.setLocalDescription('offer');
  await opened;
  const openMs = Number(process.hrtime.bigint() - start) / 1e6;

  const message = Buffer.alloc(size, 0x5a);
  let intact = 0;
  cb[0].onMessage((m) => cb[0].sendMessageBinary(m));
  const rtts = [];
  for (let i = 0; i < pings; i += 1) {
    const sent = process.hrtime.bigint();
    await new Promise((resolve) => {
      ca[0].onMessage((m) => {
        if (message.equals(m)) intact += 1;
        resolve();
      });
      ca[0].sendMessageBinary(message);
    });
    rtts.push(Number(process.hrtime.bigint() - sent) / 1e3);
  }
  rtts.sort((x, y) => x - y);

  let received = 0;
  const streamStart = process.hrtime.bigint();
  await new Promise((resolve) => {
    cb[0].onMessage((m) => {
      if (message.equals(m)) intact += 1;
      received += 1;
      if (received === streamCount) resolve();
    });
    for (let i = 0; i < streamCount; i += 1) ca[0].sendMessageBinary(message);
  });
  const streamMs = Number(process.hrtime.bigint() - streamStart) / 1e6;
  process.stdout.write(
    JSON.stringify({ openMs, rttMedianUs: rtts[Math.floor(rtts.length / 2)], streamMs, intact }) + '\n');
  a.close();
  b.close();
  ndc.cleanup();
  process.exit(0);
}

main();
