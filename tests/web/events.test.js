// The element's events come in the order a media element gives them, and its state follows.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('path');
const h = require('./support/harness.js');

const SAMPLE = 'sample08.zmx';   // 24-bit, 19 frames of 5/120 s, with sound
const TYPES = ['loadstart', 'durationchange', 'loadedmetadata', 'loadeddata', 'canplay', 'canplaythrough', 'play',
               'playing', 'pause', 'seeking', 'seeked', 'timeupdate', 'ended', 'error', 'volumechange'];

const web = h.browserAndServer({'/t/': path.join(__dirname, 'pages')});

// each case: what is done in the page (a function body with `el`, `once` and `log`), and the
// events it gives, runs of timeupdate counted as one
const CASES = [
  {name: 'loading', attrs: {}, run: `await once('canplaythrough');`,
   events: ['loadstart', 'durationchange', 'loadedmetadata', 'loadeddata', 'canplay', 'canplaythrough'],
   state: {paused: true, ended: false, readyState: 4, frameNumber: 0, videoWidth: 32, videoHeight: 24}},
  {name: 'autoplay', attrs: {autoplay: ''}, run: `await once('playing');`,
   events: ['loadstart', 'durationchange', 'loadedmetadata', 'loadeddata', 'canplay', 'canplaythrough', 'play', 'playing'],
   state: {paused: false, ended: false}},
  {name: 'play, then pause', attrs: {}, run: `await once('canplaythrough'); log.length = 0;
     await el.play(); await new Promise((r) => setTimeout(r, 100)); el.pause();`,
   events: ['play', 'playing', 'timeupdate', 'pause'], state: {paused: true, ended: false}},
  {name: 'seeking while paused', attrs: {}, run: `await once('canplaythrough'); log.length = 0;
     el.currentTime = 0.5; const seeking = el.seeking; await once('seeked'); log.push('seeking was ' + seeking);`,
   events: ['seeking', 'timeupdate', 'seeked', 'seeking was true'],
   state: {paused: true, seeking: false, currentTime: 0.5, frameNumber: 12}},
  {name: 'a seek that another one overtakes', attrs: {}, run: `await once('canplaythrough'); log.length = 0;
     el.currentTime = 0.2; el.frameNumber = 3; await once('seeked'); await new Promise((r) => setTimeout(r, 50));`,
   events: ['seeking', 'seeking', 'timeupdate', 'seeked'], state: {frameNumber: 3}},
  {name: 'playing to the end without looping', attrs: {loop: 'false'}, run: `await once('canplaythrough'); log.length = 0;
     el.play(); await once('ended');`,
   events: ['play', 'playing', 'timeupdate', 'pause', 'ended'],
   state: {paused: true, ended: true, frameNumber: 18, currentTime: 95 / 120}},
  {name: 'play after the end starts again', attrs: {loop: 'false'}, run: `await once('canplaythrough');
     el.play(); await once('ended'); log.length = 0; await el.play(); log.push('frame ' + el.frameNumber); el.pause();`,
   events: ['play', 'playing', 'frame 0', 'timeupdate', 'pause'], state: {ended: false}},
  {name: 'looping', attrs: {}, run: `await once('canplaythrough'); log.length = 0;
     let wrapped = false, last = 0;
     el.addEventListener('timeupdate', () => { if (el.currentTime < last) wrapped = true; last = el.currentTime; });
     await el.play(); await new Promise((r) => setTimeout(r, 2200)); el.pause(); log.push('wrapped ' + wrapped);`,
   events: ['play', 'playing', 'timeupdate', 'pause', 'wrapped true'], state: {paused: true, ended: false}},
  {name: 'volume and mute', attrs: {muted: ''}, run: `await once('canplaythrough'); log.length = 0;
     log.push('muted ' + el.muted); el.volume = 0.5; el.muted = false; el.muted = false;
     try { el.volume = 2; } catch (e) { log.push(e.name); }`,
   events: ['muted true', 'volumechange', 'volumechange', 'IndexSizeError'], state: {volume: 0.5, muted: false}},
];

for (const c of CASES) {
  test(`events: ${c.name}`, async () => {
    const page = await h.elementPage(web);
    const got = await page.evaluate(async ({src, attrs, run, types, keys}) => {
      const el = document.createElement('zmx-player');
      for (const [k, v] of Object.entries(attrs)) el.setAttribute(k, v);
      const log = [];
      for (const type of types) el.addEventListener(type, () => { if (type !== 'timeupdate' || log[log.length - 1] !== type) log.push(type); });
      const once = (type) => zmxTest.once(el, type);
      const body = new (Object.getPrototypeOf(async function () {}).constructor)('el', 'once', 'log', run);
      const done = body(el, once, log);
      el.src = src;
      document.body.append(el);
      await done;
      const state = {};
      for (const k of keys) state[k] = el[k];
      return {log, state};
    }, {src: '/samples/' + SAMPLE, attrs: c.attrs, run: c.run, types: TYPES, keys: Object.keys(c.state)});
    assert.deepEqual(got.log, c.events);
    for (const [k, v] of Object.entries(c.state)) {
      if (typeof v === 'number' && !Number.isInteger(v)) assert.ok(Math.abs(got.state[k] - v) < 1e-9, `${k}: ${got.state[k]} against ${v}`);
      else assert.equal(got.state[k], v, k);
    }
    assert.deepEqual(web.browser.errors, []);
    await page.close();
  });
}
