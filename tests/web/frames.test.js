// Every sample's frames, as captureFrame() gives them after seeks (by time and by frame) and
// while playing, are the frames `zmx export --png-dir` writes.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('path');
const h = require('./support/harness.js');

const web = h.browserAndServer({'/t/': path.join(__dirname, 'pages')});

function describe(shot) { return shot && `frame ${shot.frame} ${shot.width}x${shot.height} crc ${shot.crc.toString(16)}`; }

function expectFrame(ref, number, shot, how) {
  const want = ref.frames[number];
  assert.ok(want, `${how}: frame ${number} is not in the export`);
  assert.equal(describe(shot), describe({frame: number, ...want}), how);
}

for (const name of h.samples) {
  test(`${name}: seeks by time and by frame show the exported frames`, async () => {
    const ref = h.reference(path.join(h.samplesDir, name));
    const page = await h.elementPage(web);
    // a time inside each paced frame (the middle of its interval), then every frame by number,
    // last first, so that seeks go back as well as forward
    const byTime = ref.times.map((t, n) => ({n, time: (t.start + t.interval / 2) / 120})).filter((_, n) => ref.times[n].interval > 0);
    const byFrame = ref.frames.map((_, n) => n).reverse();
    const got = await page.evaluate(async ({src, byTime, byFrame}) => {
      const el = await zmxTest.loadedElement(src);
      const first = zmxTest.shot(el);
      const times = [], frames = [];
      for (const {n, time} of byTime) {
        const seeked = zmxTest.once(el, 'seeked');
        el.currentTime = time;
        await seeked;
        times.push({n, shot: zmxTest.shot(el)});
      }
      for (const n of byFrame) {
        const seeked = zmxTest.once(el, 'seeked');
        el.frameNumber = n;
        await seeked;
        frames.push({n, shot: zmxTest.shot(el)});
      }
      return {first, times, frames};
    }, {src: '/samples/' + name, byTime, byFrame});
    expectFrame(ref, 0, got.first, 'the first frame after loading');
    for (const {n, shot} of got.times) expectFrame(ref, n, shot, `currentTime inside frame ${n}`);
    for (const {n, shot} of got.frames) expectFrame(ref, n, shot, `frameNumber = ${n}`);
    assert.deepEqual(web.browser.errors, []);
    await page.close();
  });

  test(`${name}: the frames shown while playing are the exported frames`, async () => {
    const ref = h.reference(path.join(h.samplesDir, name));
    const page = await h.elementPage(web);
    const got = await page.evaluate(async ({src}) => {
      const el = await zmxTest.loadedElement(src);
      const shots = [zmxTest.shot(el)];
      let done = false;
      const ended = zmxTest.once(el, 'ended').then(() => { done = true; });
      const watch = () => {
        const shot = zmxTest.shot(el);
        if (shot.frame !== shots[shots.length - 1].frame) shots.push(shot);
        if (!done) requestAnimationFrame(watch);
      };
      requestAnimationFrame(watch);
      await el.play();
      await ended;
      const last = zmxTest.shot(el);
      if (last.frame !== shots[shots.length - 1].frame) shots.push(last);
      return {shots, quality: el.getVideoPlaybackQuality(), ended: el.ended, paused: el.paused};
    }, {src: '/samples/' + name});
    for (const shot of got.shots) expectFrame(ref, shot.frame, shot, `frame ${shot.frame} while playing`);
    const numbers = got.shots.map((s) => s.frame);
    assert.deepEqual(numbers, [...numbers].sort((a, b) => a - b), 'frames go forward');
    assert.equal(numbers[numbers.length - 1], ref.frames.length - 1, 'the last frame is shown at the end');
    // every frame after the first came due once: shown, or dropped for a later one
    assert.equal(got.quality.totalVideoFrames, ref.frames.length - 1);
    assert.ok(got.ended && got.paused);
    assert.deepEqual(web.browser.errors, []);
    await page.close();
  });
}
