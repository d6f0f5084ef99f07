// WebSocket peer for the transport tests: behaviour is chosen by the request path. Listens on 127.0.0.1, an
// ephemeral port, and writes the port to the file named by the first argument once listening.
'use strict';
const fs = require('fs');
const { WebSocketServer } = require('ws');
const stompBroker = require('./stomp-fake-broker');

const portFile = process.argv[2];
const wss = new WebSocketServer({
  host: '127.0.0.1',
  port: 0,
  maxPayload: 64 * 1024 * 1024,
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

wss.on('listening', () => {
  fs.writeFileSync(portFile + '.tmp', String(wss.address().port));
  fs.renameSync(portFile + '.tmp', portFile);
});

process.on('SIGTERM', () => process.exit(0));
// Ends with the test process that started it.
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
