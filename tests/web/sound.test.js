// The sound the element's worklet writes out (tapped inside the worklet, before the volume) is
// the sound `zmx export --wav` mixes: from the start to the end, and from a frame sought to.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('path');
const h = require('./support/harness.js');

const web = h.browserAndServer({'/t/': path.join(__dirname, 'pages')});

// plays src to its end (from frame `from`) and gives back every sample the worklet wrote out
async function playAndTap(page, src, from, expected) {
  const got = await page.evaluate(async ({src, from, expected}) => {
    const el = await zmxTest.loadedElement(src);
    if (from > 0) {
      const seeked = zmxTest.once(el, 'seeked');
      el.frameNumber = from;
      await seeked;
    }
    const pieces = [];
    let count = 0;
    el._tapSound((samples) => { pieces.push(Array.from(samples)); count += samples.length; });
    const ended = zmxTest.once(el, 'ended', 60000);
    await el.play();
    await ended;
    // the worklet plays out what it holds after the picture's end
    const deadline = performance.now() + 5000;
    while (count < expected && performance.now() < deadline) await new Promise((r) => setTimeout(r, 20));
    await new Promise((r) => setTimeout(r, 100));
    return {samples: pieces.flat(), kind: el._sound && el._sound.kind, rate: el._sound && el._sound.ctx.sampleRate};
  }, {src, from, expected});
  return got;
}

function firstDifference(a, b) {
  const n = Math.min(a.length, b.length);
  for (let i = 0; i < n; i++) if (a[i] !== b[i]) return i;
  return a.length === b.length ? -1 : n;
}

const withSound = h.manifest.samples.filter((s) => s.sound && s.sound.stereo16 && s.sound.stereo16.bytes > 0);

for (const sample of withSound) {
  test(`${sample.file}: the worklet's sound is the exported sound, from the start and from a frame`, async () => {
    const ref = h.reference(path.join(h.samplesDir, sample.file));
    const perFrame = sample.sound.stereo16.after_frame_bytes.map((b) => b / 2);   // 16-bit values of each frame
    const from = Math.floor(ref.frames.length / 2);
    const offset = perFrame.slice(0, from).reduce((a, b) => a + b, 0);
    const page = await h.elementPage(web);
    for (const [start, want] of [[0, ref.sound], [from, ref.sound.subarray(offset)]]) {
      const got = await playAndTap(page, '/samples/' + sample.file, start, want.length);
      assert.equal(got.kind, 'worklet');
      assert.equal(got.rate, 22050);
      const at = firstDifference(got.samples, want);
      assert.equal(at, -1, `from frame ${start}: ${got.samples.length} values against ${want.length}, first difference at ${at}` +
        ` (${got.samples[at]} against ${want[at]})`);
    }
    assert.deepEqual(web.browser.errors, []);
    await page.close();
  });
}

test('where no worklet can run, the ScriptProcessor plays the same sound', async () => {
  const name = 'sample08.zmx';
  const ref = h.reference(path.join(h.samplesDir, name));
  // a page without AudioWorkletNode, as where worklets are not offered
  const page = await h.elementPage(web, () => { delete window.AudioWorkletNode; });
  const got = await playAndTap(page, '/samples/' + name, 0, ref.sound.length);
  assert.equal(got.kind, 'script-processor');
  const at = firstDifference(got.samples, ref.sound);
  assert.equal(at, -1, `${got.samples.length} values against ${ref.sound.length}, first difference at ${at}`);
  assert.deepEqual(web.browser.errors, []);
  await page.close();
});
