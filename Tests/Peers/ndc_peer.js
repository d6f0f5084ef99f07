// A foreign WebRTC peer for the data-channel tests, driven by JSON lines: commands on stdin, events on stdout.
// It binds to 127.0.0.1 only, keeps fingerprint checks on and drops any candidate not on 127.0.0.1.
'use strict';
const ndc = require('node-datachannel');
const readline = require('readline');

ndc.initLogger('Error', () => {});
let pc = null;
const channels = new Map();
const echo = new Set();
const quiet = new Set();
const stats = new Map();

function emit(event) {
  process.stdout.write(JSON.stringify(event) + '\n');
}

function onLoopback(candidate) {
  const fields = candidate.replace(/^a=/, '').split(' ');
  return fields.length > 5 && fields[4] === '127.0.0.1';
}

function wire(dc) {
  const label = dc.getLabel();
  channels.set(label, dc);
  stats.set(label, { count: 0, bytes: 0, ordered: true, last: -1 });
  dc.onOpen(() => emit({ ev: 'open', label, id: dc.getId() }));
  dc.onClosed(() => emit({ ev: 'closed', label }));
  dc.onError((error) => emit({ ev: 'error', label, error: String(error) }));
  dc.onMessage((message) => {
    const binary = Buffer.isBuffer(message);
    const buffer = binary ? message : Buffer.from(message);
    const seq = buffer.length >= 4 ? buffer.readUInt32BE(0) : -1;
    const s = stats.get(label);
    s.count += 1;
    s.bytes += buffer.length;
    if (seq >= 0) {
      if (seq <= s.last) s.ordered = false;
      s.last = seq;
    }
    if (echo.has(label)) {
      if (binary) dc.sendMessageBinary(buffer);
      else dc.sendMessage(message);
    }
    if (!quiet.has(label)) emit({ ev: 'message', label, size: buffer.length, seq, binary });
  });
}

function message(size, seq) {
  const buffer = Buffer.alloc(size, 0x5a);
  if (size >= 4) buffer.writeUInt32BE(seq >>> 0, 0);
  return buffer;
}

function create(command) {
  pc = new ndc.PeerConnection(command.name || 'ndc', {
    // TURN servers as { hostname, port, username, password }; 'relay' keeps every host address to itself.
    iceServers: (command.iceServers || []).map((server) => Object.assign({ relayType: 'TurnUdp' }, server)),
    iceTransportPolicy: command.relay ? 'relay' : 'all',
    bindAddress: '127.0.0.1',
    disableAutoNegotiation: true,
    maxMessageSize: command.maxMessageSize,
  });
  pc.onLocalDescription((sdp, type) => emit({ ev: 'description', type: String(type).toLowerCase(), sdp }));
  pc.onLocalCandidate((candidate, mid) => {
    if (onLoopback(candidate)) emit({ ev: 'candidate', candidate, mid });
  });
  pc.onStateChange((state) => emit({ ev: 'state', state }));
  pc.onDataChannel((dc) => {
    wire(dc);
    emit({ ev: 'datachannel', label: dc.getLabel(), id: dc.getId(), protocol: dc.getProtocol() });
  });
}

function handle(command) {
  switch (command.op) {
    case 'create': create(command); break;
    case 'channel':
      wire(pc.createDataChannel(command.label, {
        negotiated: !!command.negotiated,
        id: command.id,
        unordered: !!command.unordered,
        maxRetransmits: command.maxRetransmits,
        protocol: command.protocol,
      }));
      break;
    case 'offer': pc.setLocalDescription('offer'); break;
    case 'remote':
      pc.setRemoteDescription(command.sdp, command.type === 'offer' ? 'offer' : 'answer');
      if (command.type === 'offer') pc.setLocalDescription('answer');
      break;
    case 'candidate':
      if (onLoopback(command.candidate)) pc.addRemoteCandidate(command.candidate, command.mid);
      break;
    case 'send': channels.get(command.label).sendMessageBinary(message(command.size, command.seq || 0)); break;
    case 'text': channels.get(command.label).sendMessage(command.text); break;
    case 'burst': {
      const dc = channels.get(command.label);
      for (let i = 0; i < command.count; i += 1) dc.sendMessageBinary(message(command.size, i));
      emit({ ev: 'burst-sent', label: command.label });
      break;
    }
    case 'echo': echo.add(command.label); break;
    case 'quiet': quiet.add(command.label); break;
    case 'stats': emit(Object.assign({ ev: 'stats', label: command.label }, stats.get(command.label))); break;
    case 'close': channels.get(command.label).close(); break;
    case 'closePeer': pc.close(); break;
    case 'exit':
      if (pc) pc.close();
      ndc.cleanup();
      process.exit(0);
      break;
    default: emit({ ev: 'error', error: 'unknown op ' + command.op });
  }
}

const lines = readline.createInterface({ input: process.stdin });
lines.on('line', (line) => {
  if (!line.trim()) return;
  try {
    handle(JSON.parse(line));
  } catch (error) {
    emit({ ev: 'error', error: String(error && error.message ? error.message : error) });
  }
});
lines.on('close', () => {
  if (pc) pc.close();
  ndc.cleanup();
  process.exit(0);
});
emit({ ev: 'ready' });
