// WebSocket peer for the transport tests: behaviour is chosen by the request path. Listens on 127.0.0.1, an
// ephemeral port, and writes the port to the file named by the last argument once listening.
//   node ws-peer.js [--tls CERT KEY] PORTFILE     with --tls it speaks wss with that certificate chain and key
'use strict';
const fs = require('fs');
const https = require('https');
const { WebSocketServer } = require('ws');
const stompBroker = require('./stomp-fake-broker');

const portFile = process.argv[process.argv.length - 1];
const tlsAt = process.argv.indexOf('--tls');
const tlsServer = tlsAt > 0
  ? https.createServer({ cert: fs.readFileSync(process.argv[tlsAt + 1]), key: fs.readFileSync(process.argv[tlsAt + 2]) })
  : null;
const wss = new WebSocketServer({
  ...(tlsServer ? { server: tlsServer } : { host: '127.0.0.1', port: 0 }),
  maxPayload: 64 * 1024 * 1024,
  // /redirect?to=URL answers the upgrade with 302 to URL.
  verifyClient: (info, done) => {
    const url = new URL(info.req.url, 'http://127.0.0.1');
    if (url.pathname === '/redirect') {
      done(false, 302, 'Found', { Location: url.searchParams.get('to') || '/' });
      return;
    }
    done(true);
  },
  handleProtocols: (protocols) => {
    // The last offered protocol, so a test can tell which one was chosen.
    const list = [...protocols];
    return list.length ? list[list.length - 1] : false;
  },
});

function frame(opcode, payload, fin = true) {
  const length = payload.length;
  let header;
  if (length < 126) {
    header = Buffer.from([(fin ? 0x80 : 0) | opcode, length]);
  } else if (length < 65536) {
    header = Buffer.from([(fin ? 0x80 : 0) | opcode, 126, length >> 8, length & 0xff]);
  } else {
    header = Buffer.alloc(10);
    header[0] = (fin ? 0x80 : 0) | opcode;
    header[1] = 127;
    header.writeBigUInt64BE(BigInt(length), 2);
  }
  return Buffer.concat([header, payload]);
}

// Texts that each '/count?id=X' connection delivered before it ended, by X.
const counted = new Map();

wss.on('connection', (ws, request) => {
  const url = new URL(request.url, 'http://127.0.0.1');
  const path = url.pathname;
  if (path.startsWith('/stomp/')) {
    stompBroker.serve(ws, path.substring('/stomp/'.length));
    return;
  }
  switch (path) {
    case '/echo':
      ws.on('message', (data, isBinary) => ws.send(data, { binary: isBinary }));
      break;
    case '/count': {
      const id = url.searchParams.get('id') || '';
      counted.set(id, 0);
      ws.on('message', () => counted.set(id, counted.get(id) + 1));
      break;
    }
    case '/count-report':
      ws.send(String(counted.get(url.searchParams.get('id') || '') ?? -1));
      break;
    case '/headers':
      ws.send(JSON.stringify({ headers: request.headers, path: request.url, protocol: ws.protocol }));
      break;
    case '/close-reason':
      ws.close(4001, 'bye now');
      break;
    case '/close-noreason':
      ws.close(4002);
      break;
    case '/close-on-message':
      ws.on('message', () => ws.close(4003, 'asked'));
      break;
    case '/drop':
      ws.send('hello');
      setTimeout(() => ws.terminate(), 100);
      break;
    case '/fragments':
      ws.send('ab', { fin: false });
      ws.send('cd', { fin: false });
      ws.send('ef', { fin: true });
      ws.send('whole');
      break;
    case '/utf8-frames': {
      // One text message whose two-byte and four-byte characters are cut by frame boundaries.
      const bytes = Buffer.from('h\u00e9llo \u{1F600}!', 'utf8');
      ws._socket.write(frame(0x1, bytes.subarray(0, 2), false));
      ws._socket.write(frame(0x0, bytes.subarray(2, 9), false));
      ws._socket.write(frame(0x0, bytes.subarray(9), true));
      break;
    }
    case '/big': {
      const size = parseInt(url.searchParams.get('n') || '3000000', 10);
      const payload = Buffer.alloc(size);
      for (let i = 0; i < size; i++) payload[i] = 97 + (i % 26);
      ws.send(payload.toString('latin1'));
      break;
    }
    case '/ping':
      ws.on('pong', () => ws.send('pong seen'));
      ws.ping('p');
      break;
    case '/bad-frame':
      // Opcode 3 is reserved: the client must fail the connection.
      ws._socket.write(Buffer.from([0x83, 0x00]));
      break;
    default:
      ws.close(4404, 'unknown path');
  }
});

function writePort(port) {
  fs.writeFileSync(portFile + '.tmp', String(port));
  fs.renameSync(portFile + '.tmp', portFile);
}
if (tlsServer) {
  tlsServer.listen(0, '127.0.0.1', () => writePort(tlsServer.address().port));
} else {
  wss.on('listening', () => writePort(wss.address().port));
}

process.on('SIGTERM', () => process.exit(0));
// Ends with the test process that started it.
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
