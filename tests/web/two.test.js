// Two elements on one page play at once, each its own file: the frames each shows and the sound
// each one's worklet writes out are those of its own file.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('path');
const h = require('./support/harness.js');

const PAIRS = [['sample08.zmx', 'sample12.zmx'], ['sample04.zmx', 'sample04.zmx'], ['sample07.zmx', 'sample10.zmx']];

const web = h.browserAndServer({'/t/': path.join(__dirname, 'pages')});

for (const pair of PAIRS) {
  test(`${pair.join(' and ')} at once`, async () => {
    const refs = pair.map((name) => h.reference(path.join(h.samplesDir, name)));
    const page = await h.elementPage(web);
    const got = await page.evaluate(async ({srcs, expected}) => {
      const els = srcs.map((src) => {
        const el = document.createElement('zmx-player');
        el.setAttribute('loop', 'false');
        el.src = src;
        document.body.append(el);
        return el;
      });
      await Promise.all(els.map((el) => zmxTest.once(el, 'loadeddata')));
      const runs = els.map((el, i) => {
        const run = {shots: [zmxTest.shot(el)], samples: [], count: 0, overlap: false};
        el._tapSound((s) => { run.samples.push(Array.from(s)); run.count += s.length; });
        return run;
      });
      let done = 0;
      const watch = () => {
        els.forEach((el, i) => {
          const shot = zmxTest.shot(el), shots = runs[i].shots;
          if (shot.frame !== shots[shots.length - 1].frame) shots.push(shot);
        });
        if (els.every((el) => !el.paused && el.frameNumber > 0)) runs[0].overlap = true;
        if (done < els.length) requestAnimationFrame(watch);
      };
      requestAnimationFrame(watch);
      await Promise.all(els.map((el) => el.play()));
      await Promise.all(els.map((el) => zmxTest.once(el, 'ended').then(() => done++)));
      const deadline = performance.now() + 5000;
      while (runs.some((r, i) => r.count < expected[i]) && performance.now() < deadline) await new Promise((r) => setTimeout(r, 20));
      await new Promise((r) => setTimeout(r, 100));
      return runs.map((r, i) => ({shots: r.shots, samples: r.samples.flat(), overlap: runs[0].overlap}));
    }, {srcs: pair.map((n) => '/samples/' + n), expected: refs.map((r) => r.sound.length)});
    got.forEach((run, i) => {
      const ref = refs[i];
      for (const shot of run.shots) {
        assert.deepEqual(shot, {frame: shot.frame, ...ref.frames[shot.frame]}, `${pair[i]}: frame ${shot.frame}`);
      }
      assert.equal(run.shots[run.shots.length - 1].frame, ref.frames.length - 1, `${pair[i]}: its last frame`);
      assert.equal(run.samples.length, ref.sound.length, `${pair[i]}: the sound's length`);
      assert.ok(run.samples.every((v, k) => v === ref.sound[k]), `${pair[i]}: the sound`);
    });
    assert.ok(got[0].overlap, 'both were playing at the same time');
    assert.deepEqual(web.browser.errors, []);
    await page.close();
  });
}
