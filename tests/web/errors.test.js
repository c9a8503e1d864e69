// A file the player refuses gives an `error` event whose message is the engine's, and nothing
// throws in the page; so does a source that cannot be fetched.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const h = require('./support/harness.js');

// malformed files of each kind of fault the reader names (the same as scripts/snapshot-outputs)
function header({w = 64, h: height = 48, interval = 8, version = 34, length = 28} = {}) {
  const b = Buffer.alloc(length);
  b.write('xXMZ', 0, 'latin1');
  [length, w, height, 0, interval, version].forEach((v, i) => b.writeUInt32LE(v >>> 0, 4 + 4 * i));
  return b;
}
function chunk(tag, payload = Buffer.alloc(0)) {
  const b = Buffer.alloc(8);
  b.write(tag, 0, 'latin1');
  b.writeUInt32LE(8 + payload.length, 4);
  return Buffer.concat([b, payload]);
}
const u32 = (v) => { const b = Buffer.alloc(4); b.writeUInt32LE(v); return b; };
const frame8 = chunk('iXMZ');
const FILES = {
  'bad-empty': Buffer.alloc(0),
  'bad-not-zmx': Buffer.from('hello, this is not a video\n'),
  'bad-token': Buffer.concat([header(), chunk('QQQZ'), frame8]),
  'bad-version': Buffer.concat([header({version: 33}), frame8]),
  'bad-size': Buffer.concat([header({w: 63}), frame8]),
  'bad-no-pixels': Buffer.concat([header({w: 0}), frame8]),
  'bad-too-large': Buffer.concat([header({w: 4096, h: 4096, version: (34 | 0x80000000) >>> 0}), frame8]),
  'bad-short-header': Buffer.concat([Buffer.from('xXMZ', 'latin1'), u32(20), Buffer.alloc(12), frame8]),
  'bad-truncated': Buffer.concat([header(), frame8, Buffer.from('iXMZ', 'latin1'), u32(400), Buffer.alloc(20)]),
  'bad-short-length': Buffer.concat([header(), frame8, Buffer.from('iXMZ', 'latin1'), u32(4), frame8]),
  'bad-no-mark': Buffer.concat([header(), frame8, Buffer.from('iXMQ', 'latin1'), u32(8)]),
  'bad-24-in-8': Buffer.concat([header(), chunk('i42Z', Buffer.alloc(16))]),
  'bad-short-palette': Buffer.concat([header(), chunk('pXMZ', Buffer.alloc(100)), frame8]),
  'bad-unsigned-sound': Buffer.concat([header(), chunk('aXMZ', Buffer.concat([Buffer.from('XXXX'), u32(4), Buffer.alloc(8),
                                                                               Buffer.alloc(4, 0x80)])), frame8]),
};

const dir = path.join(h.work, 'malformed');
fs.mkdirSync(dir, {recursive: true});
for (const [name, bytes] of Object.entries(FILES)) fs.writeFileSync(path.join(dir, name + '.zmx'), bytes);

const web = h.browserAndServer({'/t/': path.join(__dirname, 'pages'), '/bad/': dir});

async function loadAndPlay(src) {
  const page = await h.elementPage(web);
  const got = await page.evaluate(async (src) => {
    const el = document.createElement('zmx-player');
    el.setAttribute('loop', 'false');
    const events = [];
    for (const type of ['loadedmetadata', 'play', 'playing', 'pause', 'ended', 'error']) el.addEventListener(type, () => events.push(type));
    const failed = zmxTest.once(el, 'error');
    el.src = src;
    document.body.append(el);
    const played = el.play().then(() => 'resolved', (e) => e.name);
    await failed;
    return {events, code: el.error.code, message: el.error.message, readyState: el.readyState, paused: el.paused,
            played: await played};
  }, src);
  await page.close();
  return got;
}

for (const name of Object.keys(FILES)) {
  test(`${name}: an error event with the engine's message`, async () => {
    const refused = h.refusal(path.join(dir, name + '.zmx'));
    assert.equal(refused.status, 1, 'the native tool refuses it too');
    const got = await loadAndPlay(`/bad/${name}.zmx`);
    assert.ok(got.message.startsWith(refused.message), `"${got.message}" begins with "${refused.message}"`);
    assert.ok(got.code === 3 || got.code === 4, `code ${got.code}`);
    assert.equal(got.paused, true);
    // play() resolves once playing has begun; a file refused before that rejects it
    assert.equal(got.played, got.events.includes('playing') ? 'resolved' : 'NotSupportedError');
    assert.equal(got.events[got.events.length - 1], 'error');
    assert.deepEqual(web.browser.errors, []);
  });
}

test('a source that is not there: a network error', async () => {
  const got = await loadAndPlay('/samples/none-such.zmx');
  assert.equal(got.code, 2);
  assert.match(got.message, /none-such\.zmx: 404/);
  assert.deepEqual(got.events, ['play', 'pause', 'error']);
  assert.equal(got.played, 'NotSupportedError');
  assert.deepEqual(web.browser.errors, []);
});
