// The player itself on the web backend (player.html): every picture it puts on its canvas is one
// that the headless player presents for the same file (the same composition of the mode, its
// palette and margins), its sound device plays, S downloads the frame shown, Esc brings the
// open-file box, and a refused file ends in the engine's message box.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const {spawnSync} = require('child_process');
const h = require('./support/harness.js');

const zmxplay = path.resolve(process.env.ZMX_PLAYER || path.join(h.top, 'build', 'zmxplay'));

const web = h.browserAndServer();

// the log of the headless player run on a file (in its folder, under its own name) for three
// seconds of virtual time
function headlessLog(file) {
  const dir = fs.mkdtempSync(path.join(h.work, 'headless-'));
  fs.writeFileSync(path.join(dir, 'script'), 'time 3000 close\n');
  // (a state and a config folder of its own: no position kept from another run, no one's own config)
  spawnSync(zmxplay, [path.basename(file)], {cwd: path.dirname(file), env: {...process.env, ZMX_PLATFORM: 'headless',
    ZMX_SCRIPT: path.join(dir, 'script'), ZMX_LOG: path.join(dir, 'log'),
    XDG_STATE_HOME: path.join(dir, 'state'), XDG_CONFIG_HOME: path.join(dir, 'config')}});
  return fs.readFileSync(path.join(dir, 'log'), 'utf8');
}

// the CRCs (as numbers) of the pictures the headless player presents: it plays in virtual time,
// so none is late and every frame is among them
function headlessPictures(file) {
  const log = headlessLog(file);
  return new Set([...log.matchAll(/^present \d+ \d+x\d+x\d+ fullscreen crc=([0-9A-F]{8})$/gm)].map((m) => parseInt(m[1], 16)));
}

// records what the player's page puts on its canvas (the CRC of each picture's RGB) and the sound
// nodes it makes, before any script of the page runs
const RECORDER = `
  window.zmxShown = [];
  window.zmxSoundNodes = [];
  (() => {
    const table = new Uint32Array(256);
    for (let n = 0; n < 256; n++) { let c = n; for (let k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1; table[n] = c >>> 0; }
    const put = CanvasRenderingContext2D.prototype.putImageData;
    CanvasRenderingContext2D.prototype.putImageData = function (image, ...rest) {
      if (this.canvas.id === 'screen') {
        let c = 0xFFFFFFFF;
        const d = image.data;
        for (let i = 0; i < d.length; i++) { if ((i & 3) !== 3) c = table[(c ^ d[i]) & 0xFF] ^ (c >>> 8); }
        zmxShown.push((c ^ 0xFFFFFFFF) >>> 0);
      }
      return put.call(this, image, ...rest);
    };
    const Node = window.AudioWorkletNode;
    window.AudioWorkletNode = class extends Node {
      constructor(...args) { super(...args); zmxSoundNodes.push(this); }
    };
  })();`;

async function openPlayer(query) {
  const page = await web.browser.context.newPage();
  await page.addInitScript(RECORDER);
  await page.goto(web.server.url + 'player.html' + query);
  return page;
}

// waits until every picture of want has been shown (the player drops a frame it is late for, so
// a frame missed in one round of the file is shown in a later one); what was shown
async function waitForPictures(page, want) {
  const list = [...want];
  await page.waitForFunction((list) => list.every((c) => zmxShown.includes(c)), list, {timeout: 60000});
  return page.evaluate(() => zmxShown);
}

test('the pictures are the headless player\'s, the sound plays, S saves the frame shown', async () => {
  const name = 'sample08.zmx';
  const file = path.join(h.samplesDir, name);
  const want = headlessPictures(file);
  const ref = h.reference(file);
  assert.equal(want.size, ref.frames.length + 1, 'the cleared screen and every frame');
  const page = await openPlayer('?src=samples/' + name);
  const shown = await waitForPictures(page, want);
  assert.deepEqual(shown.filter((c) => !want.has(c)), [], 'nothing else is shown');

  // the ring's worklet plays the file's sound: what it writes out is not all silence
  const loudest = await page.evaluate(async () => {
    const node = zmxSoundNodes[0];
    const analyser = node.context.createAnalyser();
    node.connect(analyser);
    const samples = new Float32Array(analyser.fftSize);
    let loudest = 0;
    for (let i = 0; i < 40 && loudest === 0; i++) {
      await new Promise((r) => setTimeout(r, 50));
      analyser.getFloatTimeDomainData(samples);
      for (const s of samples) loudest = Math.max(loudest, Math.abs(s));
    }
    return loudest;
  });
  assert.ok(loudest > 0, 'the sound device plays');

  const download = page.waitForEvent('download');
  await page.keyboard.press('s');
  const saved = await download;
  assert.equal(saved.suggestedFilename(), 'zmxplay-0001.png');
  const png = path.join(h.work, 'player-saved.png');
  await saved.saveAs(png);
  const picture = h.readPng(png);
  const frame = {width: picture.width, height: picture.height, crc: h.crc32(picture.rgb)};
  assert.ok(ref.frames.some((f) => f.width === frame.width && f.height === frame.height && f.crc === frame.crc),
            'the picture saved is one of the frames');
  assert.deepEqual(web.browser.errors, []);
  await page.close();
});

test('Esc offers the open-file box, a file chosen there plays, a refused one ends in the engine\'s message', async () => {
  const page = await openPlayer('?src=samples/sample08.zmx');
  await page.waitForFunction(() => zmxShown.length > 2);
  await page.keyboard.press('Escape');
  await page.waitForSelector('#zmx-open input[type=file]');

  const next = path.join(h.samplesDir, 'sample12.zmx');
  const want = headlessPictures(next);
  assert.equal(want.size, h.reference(next).frames.length + 1);
  await page.evaluate(() => { zmxShown.length = 0; });
  await page.setInputFiles('#zmx-open input[type=file]', next);
  await waitForPictures(page, want);

  await page.keyboard.press('Escape');
  await page.waitForSelector('#zmx-open input[type=file]');
  const bad = path.join(h.work, 'refused.zmx');
  fs.writeFileSync(bad, 'not a video');
  await page.setInputFiles('#zmx-open input[type=file]', bad);
  const box = await page.waitForSelector('.zmx-box[role=dialog]:not(#zmx-open)');
  const text = await box.evaluate((b) => [b.querySelector('.zmx-box-title').textContent, b.querySelector('.zmx-box-text').textContent]);
  // the headless log's caption and text, unquoted; the page shows the line ends as they break
  const [, caption, body] = headlessLog(bad).match(/^msgbox "(.*)" "(.*)"$/m);
  const unquote = (t) => t.replace(/\\(r|n|"|\\)/g, (_, c) => ({r: '\r', n: '\n', '"': '"', '\\': '\\'})[c]);
  assert.deepEqual(text, [unquote(caption), unquote(body).replace(/\r/g, '')]);
  assert.deepEqual(web.browser.errors, []);
  await page.close();
});
