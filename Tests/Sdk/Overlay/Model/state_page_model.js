// The overlay page's side of the state messages, as a model: it applies each push's "state", "add", "update" and
// "remove" to its own maps, and after every push its view must equal the delivered copy written whole. Members that
// are absent read as their zero values; texts compare with ASCII letter case ignored (a change of case alone is
// never delivered).
//
// usage: node state_page_model.js <dump>   (lines "push\t<run>\t<text>" and "view\t<run>\t<json>")
'use strict';
const fs = require('fs');

// The key member of each collection's entries, as the messages' "keyName" gives it.
const KEY_NAMES = {
  'friends': 'key', 'pending-platform-requests': 'id', 'presences': 'key', 'pending-game-invites': 'key',
  'outgoing-game-invite': 'key', 'lobby-members': 'id', 'pending-request-to-join': 'id',
  'intent-status': 'correlationId', 'achievements': 'id', 'leaderboards': 'id', 'current-leaderboard-records': 'rank',
};

function isZero(v) {
  if (v === undefined || v === null || v === false || v === 0 || v === '') return true;
  if (Array.isArray(v)) return v.length === 0;
  if (typeof v === 'object') return Object.values(v).every(isZero);
  return false;
}

function same(a, b) {
  if (isZero(a) && isZero(b)) return true;
  if (typeof a === 'string' && typeof b === 'string') {
    return a.replace(/[A-Z]/g, c => c.toLowerCase()) === b.replace(/[A-Z]/g, c => c.toLowerCase());
  }
  if (Array.isArray(a) && Array.isArray(b)) return a.length === b.length && a.every((x, i) => same(x, b[i]));
  if (a && b && typeof a === 'object' && typeof b === 'object' && !Array.isArray(a) && !Array.isArray(b)) {
    return [...new Set([...Object.keys(a), ...Object.keys(b)])].every(k => same(a[k], b[k]));
  }
  return a === b;
}

// Objects merge member by member; anything else replaces.
function merge(into, partial) {
  const out = (into && typeof into === 'object' && !Array.isArray(into)) ? { ...into } : {};
  for (const [k, v] of Object.entries(partial)) {
    out[k] = (v && typeof v === 'object' && !Array.isArray(v)) ? merge(out[k], v) : v;
  }
  return out;
}

class Page {
  constructor() { this.docs = new Map(); }

  apply(message) {
    const name = message.name;
    if (!message.collection) {
      const whole = message.reason.startsWith('[initialization]');
      this.docs.set(name, whole ? message.state : merge(this.docs.get(name), message.state));
      return;
    }
    const key = message.keyName;
    if (key !== KEY_NAMES[name]) throw new Error(`${name}: keyName ${key}`);
    let entries = this.docs.get(name) || new Map();
    if (message.state !== undefined) {
      entries = new Map();
      for (const e of message.state) entries.set(String(e[key]), e);
    }
    for (const e of message.add || []) entries.set(String(e[key]), e);
    for (const e of message.update || []) {
      const k = String(e[key]);
      if (!entries.has(k)) throw new Error(`${name}: update of ${k}, which the page does not hold`);
      entries.set(k, merge(entries.get(k), e));
    }
    for (const k of message.remove || []) {
      if (!entries.delete(String(k))) throw new Error(`${name}: remove of ${k}, which the page does not hold`);
    }
    this.docs.set(name, entries);
  }

  differences(view) {
    const found = [];
    for (const [name, expected] of Object.entries(view)) {
      const held = this.docs.get(name);
      if (Array.isArray(expected)) {
        const map = held instanceof Map ? held : new Map();
        const want = new Map();
        for (const e of expected) want.set(String(e[KEY_NAMES[name]]), e);
        if (map.size !== want.size) found.push(`${name}: the page holds ${map.size} entries, the copy ${want.size}`);
        for (const [k, e] of want) {
          if (!map.has(k)) found.push(`${name}: the page lacks ${k}`);
          else if (!same(map.get(k), e)) found.push(`${name}/${k}: ${JSON.stringify(map.get(k))} != ${JSON.stringify(e)}`);
        }
      } else if (!same(held, expected)) {
        found.push(`${name}: ${JSON.stringify(held)} != ${JSON.stringify(expected)}`);
      }
    }
    return found;
  }
}

const pages = new Map();
let pushes = 0, problems = 0;
for (const line of fs.readFileSync(process.argv[2], 'utf8').split('\n')) {
  if (!line) continue;
  const [kind, run, ...rest] = line.split('\t');
  const text = rest.join('\t');
  if (!pages.has(run)) pages.set(run, new Page());
  const page = pages.get(run);
  try {
    if (kind === 'push') {
      if (text) {
        // The page's call is notifyStateListeners(<text>): the text must be a JavaScript expression as it stands.
        const messages = eval('(' + text + ')');
        for (const m of messages) page.apply(m);
      }
      ++pushes;
    } else {
      for (const d of page.differences(JSON.parse(text))) {
        if (problems++ < 20) console.log(`run ${run}, push ${pushes}: ${d}`);
      }
    }
  } catch (error) {
    if (problems++ < 20) console.log(`run ${run}, push ${pushes}: ${error.message}`);
  }
}
console.log(`${pushes} pushes, ${problems} problems`);
process.exit(problems || !pushes ? 1 : 0);
