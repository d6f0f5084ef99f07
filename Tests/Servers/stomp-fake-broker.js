// A scripted STOMP broker over ws for what a real broker will not do on demand. The path after /stomp/ is
// "<scenario>/<tag>": the scenario picks the CONNECT answer ("hb-<sx>-<sy>", "error-before", "silent"), and every
// WebSocket message received is appended, base64 encoded, one per line, to "<log dir>/<tag>.frames". Once connected, a
// SEND to "/do/<action>" makes the broker misbehave; a SEND elsewhere reaches the subscribers of its destination. Receipts
// come back with their ids in capitals (ids compare without regard to case); "/noreceipt..." gets none.
'use strict';
const fs = require('fs');
const path = require('path');

const logDir = process.env.TAV_FAKE_BROKER_LOG_DIR || '';

function parseFrame(text) {
  const end = text.indexOf('\n\n');
  const head = end < 0 ? text : text.substring(0, end);
  const lines = head.split('\n');
  const headers = {};
  for (const line of lines.slice(1)) {
    const colon = line.indexOf(':');
    if (colon > 0 && !(line.substring(0, colon) in headers)) headers[line.substring(0, colon)] = line.substring(colon + 1);
  }
  let body = end < 0 ? '' : text.substring(end + 2);
  if (body.endsWith('\0')) body = body.substring(0, body.length - 1);
  return { command: lines[0], headers, body };
}

function build(command, headers, body = '') {
  let text = command + '\n';
  for (const [name, value] of Object.entries(headers)) text += name + ':' + value + '\n';
  return text + '\n' + body + '\0';
}

function serve(ws, route) {
  const [scenario, tag] = route.split('/');
  const subscriptions = new Map();
  let messageNumber = 0;
  const logFile = logDir && tag ? path.join(logDir, tag + '.frames') : '';
  const message = (subscription, destination, body) =>
    build('MESSAGE', { destination, 'message-id': 'm-' + ++messageNumber, subscription, 'content-length': Buffer.byteLength(body) }, body);

  ws.on('message', (data) => {
    if (logFile) fs.appendFileSync(logFile, Buffer.from(data).toString('base64') + '\n');
    const text = Buffer.from(data).toString('utf8');
    if (text === '\n' || text === '\r\n') return;
    const frame = parseFrame(text);
    const receipt = frame.headers.receipt;
    switch (frame.command) {
      case 'CONNECT':
      case 'STOMP': {
        if (scenario === 'silent') return;
        if (scenario === 'error-before') {
          ws.send(build('ERROR', { message: 'bad login' }));
          return;
        }
        const match = /^hb-(\d+)-(\d+)$/.exec(scenario);
        const headers = { version: '1.2', session: 'abc', server: 'fake-broker/1' };
        if (match) headers['heart-beat'] = match[1] + ',' + match[2];
        ws.send(build('CONNECTED', headers));
        return;
      }
      case 'SUBSCRIBE':
        subscriptions.set(frame.headers.id, frame.headers.destination);
        break;
      case 'UNSUBSCRIBE':
        subscriptions.delete(frame.headers.id);
        break;
      case 'DISCONNECT':
        if (receipt) ws.send(build('RECEIPT', { 'receipt-id': receipt }));
        return;
      case 'SEND': {
        const destination = frame.headers.destination || '';
        if (destination.startsWith('/do/')) {
          const action = destination.substring(4);
          const sub = frame.body;
          switch (action) {
            case 'error-receipt':
              ws.send(build('ERROR', { 'receipt-id': receipt || '' }, 'rejected'));
              return;
            case 'error':
              ws.send(build('ERROR', { message: 'mid-session' }));
              break;
            case 'split': {
              const whole = message(sub, '/split', 'first half|second half');
              const cut = whole.indexOf('|');
              ws.send(whole.substring(0, cut));
              ws.send(whole.substring(cut));
              break;
            }
            case 'two':
              ws.send(message(sub, '/two', 'one') + '\n' + message(sub, '/two', 'two') + '\n');
              break;
            case 'beat':
              ws.send('\n');
              break;
            case 'send-frame':
              ws.send(build('SEND', { destination: '/x' }, 'hi'));
              break;
            case 'garbage':
              ws.send('BOGUS\n\n\0');
              break;
            case 'unknown-sub':
              ws.send(message('nope', '/lost', 'lost'));
              break;
            case 'close':
              ws.close(1000, 'STOMP died');
              return;
          }
        } else {
          for (const [id, subscribed] of subscriptions) if (subscribed === destination) ws.send(message(id, destination, frame.body));
        }
        break;
      }
    }
    const quiet = (frame.headers.destination || '').startsWith('/noreceipt');
    if (receipt && !quiet) ws.send(build('RECEIPT', { 'receipt-id': receipt.toUpperCase() }));
  });
}

module.exports = { serve };
