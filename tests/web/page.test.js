// The page, opened from file:// and from the static server: a file opened, dropped or named by
// ?src= plays, and the desktop's keys act on it.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const {pathToFileURL} = require('url');
const h = require('./support/harness.js');

const web = h.browserAndServer();

const pageUrl = pathToFileURL(path.join(h.buildWeb, 'index.html')).href;
const text = (page, id) => page.$eval('#' + id, (e) => (e.classList.contains('shown') ? e.textContent : ''));
const state = (page) => page.$eval('#player', (el) => ({paused: el.paused, frame: el.frameNumber, volume: el.volume,
  muted: el.muted, time: el.currentTime, duration: el.duration, width: el.videoWidth, ended: el.ended}));

const openPage = (url) => h.openPage(web.browser, url);

test('from file://: an opened file plays, and the keys act on it', async () => {
  const name = 'sample08.zmx';
  const ref = h.reference(path.join(h.samplesDir, name));
  const page = await openPage(pageUrl);
  await page.setInputFiles('#open', path.join(h.samplesDir, name));
  await page.waitForFunction(() => document.getElementById('player').frameNumber > 2);
  const press = async (key) => { await page.keyboard.press(key); await page.waitForTimeout(30); };

  await press('p');
  let s = await state(page);
  assert.equal(s.paused, true);
  assert.equal(await text(page, 'status'), 'Paused');
  assert.match(await text(page, 'position'), /^0:00 \/ 0:00$/);

  await press('.');
  assert.equal((await state(page)).frame, s.frame + 1, '. steps forward');
  await press(',');
  await press(',');
  assert.equal((await state(page)).frame, s.frame - 1, ', steps back');

  await press('9');
  assert.equal((await state(page)).volume, 0.9);
  assert.equal(await text(page, 'status'), 'Volume 90%');
  await press('m');
  assert.equal((await state(page)).muted, true);
  assert.equal(await text(page, 'status'), 'Muted');
  await press('0');
  s = await state(page);
  assert.deepEqual([s.volume, s.muted], [1, false], '0 raises the volume and ends the mute');

  await press('i');
  const f = ref.info;
  const sound = f.sound ? `sound ${f.sound.rates[0]} Hz, 8-bit, ${f.sound.channels[0] === 2 ? 'stereo' : 'mono'}` : 'no sound';
  const fps = (120 / f.sections[0].interval).toFixed(2);
  assert.equal(await text(page, 'info'), `${name}\n${f.width} x ${f.height}, ${f.depth}-bit, ${fps} frames/s\n0:00 / 0:00\n${sound}`);
  await press('i');
  assert.equal(await text(page, 'info'), '');

  const download = page.waitForEvent('download');
  await press('s');
  const saved = await download;
  assert.equal(saved.suggestedFilename(), 'zmxplay-0001.png');
  const file = path.join(h.work, 'saved.png');
  await saved.saveAs(file);
  const png = h.readPng(file);
  const shown = (await state(page)).frame;
  assert.deepEqual({width: png.width, height: png.height, crc: h.crc32(png.rgb)}, ref.frames[shown], 'S saves the frame shown');
  await page.waitForFunction(() => document.getElementById('status').textContent === 'Saved zmxplay-0001.png');

  await press('ArrowRight');
  s = await state(page);
  assert.equal(s.time, s.duration, 'Right: 5 s on, held at the end');
  await press('ArrowLeft');
  assert.equal((await state(page)).time, 0);

  await press('Space');
  assert.equal((await state(page)).paused, false, 'Space restarts and plays');

  await press('f');
  await page.waitForFunction(() => document.fullscreenElement === document.getElementById('stage'));
  await press('f');
  await page.waitForFunction(() => document.fullscreenElement === null);
  assert.deepEqual(web.browser.errors, []);
  await page.close();
});

test('from file://: a dropped file plays, and a refused one says why', async () => {
  const page = await openPage(pageUrl);
  const drop = async (name, bytes) => {
    const data = await page.evaluateHandle(({name, bytes}) => {
      const t = new DataTransfer();
      t.items.add(new File([new Uint8Array(bytes)], name));
      return t;
    }, {name, bytes: Array.from(bytes)});
    await page.dispatchEvent('#stage', 'drop', {dataTransfer: data});
  };
  await drop('sample12.zmx', fs.readFileSync(path.join(h.samplesDir, 'sample12.zmx')));
  await page.waitForFunction(() => document.getElementById('player').frameNumber > 0);
  assert.equal((await state(page)).width, 28);
  await drop('broken.zmx', Buffer.from('not a video'));
  await page.waitForFunction(() => document.getElementById('message').className === 'error');
  const message = await page.$eval('#message', (e) => e.textContent);
  assert.match(message, /^ANIMMGR: .*\nbroken\.zmx$/s);
  assert.deepEqual(web.browser.errors, []);
  await page.close();
});

test('from the server: ?src= names the file; a click on the position bar seeks there', async () => {
  const name = 'sample04.zmx';
  const ref = h.reference(path.join(h.samplesDir, name));
  const page = await openPage(web.server.url + 'index.html?src=samples/' + name);
  await page.waitForFunction(() => document.getElementById('player').frameNumber > 0);
  assert.equal((await state(page)).width, 48);

  // the bar's track (in the element's shadow tree) clicked at 70 % of its width, while paused
  await page.keyboard.press('p');
  const track = await page.locator('#player .track').boundingBox();
  await page.evaluate(() => {
    window.zmxSeeked = zmxTest.once(document.getElementById('player'), 'seeked').then(() => true);
  });
  await page.mouse.click(track.x + track.width * 0.7, track.y + track.height / 2);
  await page.evaluate(() => window.zmxSeeked);
  const s = await state(page);
  const pixel = s.duration / track.width;
  assert.ok(Math.abs(s.time - 0.7 * s.duration) <= pixel, `a click at 70 % seeks to ${s.time} of ${s.duration} s`);
  // the frame that playing shows at that time: the last one that has begun
  const units = s.time * 120;
  const frame = ref.times.reduce((shown, t, n) => (t.start <= units + 1e-6 ? n : shown), 0);
  assert.equal(s.frame, frame);
  assert.deepEqual(web.browser.errors, []);
  await page.close();
});
