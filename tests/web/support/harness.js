// What the browser tests share: Debian's chromium driven by playwright-core, the static server,
// and the references that the native `zmx export` gives for a file (its PNG frames, its WAV).
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const zlib = require('zlib');
const {execFileSync, spawnSync} = require('child_process');
const test = require('node:test');
const {chromium} = require('playwright-core');
const {serve} = require('../../../web/serve.js');

const top = path.resolve(__dirname, '../../..');
const buildWeb = path.resolve(process.env.ZMX_BUILD_WEB || path.join(top, 'build-web'));
const zmxTool = path.resolve(process.env.ZMX_TOOL || path.join(top, 'build', 'zmx'));
const samplesDir = path.join(top, 'tests', 'data', 'samples');
const manifest = JSON.parse(fs.readFileSync(path.join(samplesDir, 'manifest.json'), 'utf8'));
const samples = manifest.samples.map((s) => s.file);

function findChromium() {
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const file = path.join(dir, name);
      if (fs.existsSync(file)) return file;
    }
  }
  throw new Error('no chromium on PATH (apt-get install chromium)');
}

// a fresh browser with an empty profile; sound plays without a gesture
async function launch() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'zmx-chromium-'));
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                '--disable-component-update', '--disable-sync', '--autoplay-policy=no-user-gesture-required'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');   // chromium refuses root otherwise
  // chromiumSandbox: playwright would otherwise pass --no-sandbox itself, also to a user's browser
  const context = await chromium.launchPersistentContext(profile, {executablePath: findChromium(), headless: true, args,
                                                                  chromiumSandbox: true, acceptDownloads: true});
  const errors = [];
  context.on('page', (page) => page.on('pageerror', (e) => errors.push(e)));
  const close = async () => {
    await context.close();
    fs.rmSync(profile, {recursive: true, force: true});
  };
  return {context, errors, close, profile};
}

// the server with build-web at /, the samples at /samples/ and the test's own folder at /t/
async function startServer(extra = {}) {
  return serve({'/': buildWeb, '/samples/': samplesDir, ...extra});
}

// the browser and the server (with the extra folders) of a test file: launched before its first
// test and closed after its last, as web.browser and web.server meanwhile
function browserAndServer(extra = {}) {
  const web = {browser: null, server: null};
  test.before(async () => {
    web.browser = await launch();
    web.server = await startServer(extra);
  });
  test.after(async () => {
    await web.browser.close();
    web.server.server.close();
  });
  return web;
}

// a new page of the browser at url, with the page's helpers (and the init scripts given) in it
// before its own scripts run
async function openPage(browser, url, ...initScripts) {
  const page = await browser.context.newPage();
  for (const script of [PAGE_HELPERS, ...initScripts]) await page.addInitScript(script);
  await page.goto(url);
  return page;
}

// the test pages' element.html (tests/web/pages, served at /t/), opened so
async function elementPage(web, ...initScripts) {
  return openPage(web.browser, web.server.url + 't/element.html', ...initScripts);
}

const CRC_TABLE = (() => {
  const t = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
    t[n] = c >>> 0;
  }
  return t;
})();
function crc32(bytes) {
  let c = 0xFFFFFFFF;
  for (let i = 0; i < bytes.length; i++) c = CRC_TABLE[(c ^ bytes[i]) & 0xFF] ^ (c >>> 8);
  return (c ^ 0xFFFFFFFF) >>> 0;
}

// the pixels of a PNG as RGB rows (8 bits, colour type 2 or 6, no interlace: what export writes)
function readPng(file) {
  const data = fs.readFileSync(file);
  let at = 8, width = 0, height = 0, type = 0;
  const idat = [];
  while (at < data.length) {
    const length = data.readUInt32BE(at);
    const kind = data.toString('latin1', at + 4, at + 8);
    const body = data.subarray(at + 8, at + 8 + length);
    if (kind === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      type = body[9];
      if (body[8] !== 8 || (type !== 2 && type !== 6) || body[12] !== 0) throw new Error(`${file}: a PNG form the tests do not read`);
    } else if (kind === 'IDAT') {
      idat.push(body);
    }
    at += 12 + length;
  }
  const bpp = type === 6 ? 4 : 3, row = width * bpp;
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const out = Buffer.alloc(row * height), rgb = Buffer.alloc(width * 3 * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (row + 1)];
    const line = raw.subarray(y * (row + 1) + 1, (y + 1) * (row + 1));
    for (let x = 0; x < row; x++) {
      const a = x >= bpp ? out[y * row + x - bpp] : 0;
      const b = y > 0 ? out[(y - 1) * row + x] : 0;
      const c = x >= bpp && y > 0 ? out[(y - 1) * row + x - bpp] : 0;
      let v = line[x];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      out[y * row + x] = v & 0xFF;
    }
  }
  for (let i = 0, j = 0; i < out.length; i += bpp, j += 3) out.copy(rgb, j, i, i + 3);
  return {width, height, rgb};
}

// the samples of a WAV's data chunk as 16-bit values
function readWav(file) {
  const data = fs.readFileSync(file);
  let at = 12;
  while (at + 8 <= data.length) {
    const kind = data.toString('latin1', at, at + 4), length = data.readUInt32LE(at + 4);
    if (kind === 'data') {
      const body = data.subarray(at + 8, at + 8 + length);
      return new Int16Array(body.buffer.slice(body.byteOffset, body.byteOffset + body.length));
    }
    at += 8 + length + (length & 1);
  }
  throw new Error(`${file}: no data chunk`);
}

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'zmx-web-tests-'));
process.on('exit', () => fs.rmSync(work, {recursive: true, force: true}));

// what the native tool gives for a file: its frames ({width, height, crc} of the RGB pixels, in
// order), its sound (16-bit stereo at 22050 Hz) and each frame's start and interval (1/120 s)
function reference(file) {
  const name = path.basename(file, path.extname(file));
  const dir = path.join(work, name);
  fs.mkdirSync(dir, {recursive: true});
  execFileSync(zmxTool, ['export', file, '--png-dir', path.join(dir, 'png'), '--wav', path.join(dir, 'sound.wav'), '--quiet']);
  const frames = fs.readdirSync(path.join(dir, 'png')).filter((f) => f.endsWith('.png')).sort().map((f) => {
    const png = readPng(path.join(dir, 'png', f));
    return {width: png.width, height: png.height, crc: crc32(png.rgb)};
  });
  const info = JSON.parse(execFileSync(zmxTool, ['info', file, '--json'], {encoding: 'utf8'}));
  const times = [];
  let start = 0;
  for (const section of info.sections) {
    for (let i = 0; i < section.frames; i++) {
      times.push({start, interval: section.interval});
      start += section.interval;
    }
  }
  if (times.length !== frames.length) throw new Error(`${file}: ${frames.length} frames exported, ${times.length} in the sections`);
  return {frames, times, sound: readWav(path.join(dir, 'sound.wav')), durationUnits: info.duration_units, info};
}

// what the native tool says about a file it refuses (its message, without the program's name)
function refusal(file) {
  const run = spawnSync(zmxTool, ['export', file, '--wav', path.join(work, 'refused.wav'), '--quiet'], {encoding: 'utf8'});
  return {status: run.status, message: run.stderr.replace(/^ZMX Player: /, '').split(/[\r\n]/)[0].trim()};
}

// the page's helpers: a CRC of captureFrame's RGB, waiting for an event, an element loaded
const PAGE_HELPERS = `
  window.zmxTest = (() => {
    const table = new Uint32Array(256);
    for (let n = 0; n < 256; n++) { let c = n; for (let k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1; table[n] = c >>> 0; }
    function crcOfImage(image) {
      let c = 0xFFFFFFFF;
      const d = image.data;
      for (let i = 0; i < d.length; i++) { if ((i & 3) === 3) continue; c = table[(c ^ d[i]) & 0xFF] ^ (c >>> 8); }
      return (c ^ 0xFFFFFFFF) >>> 0;
    }
    function shot(el) {
      const image = el.captureFrame();
      return image ? {frame: el.frameNumber, width: image.width, height: image.height, crc: crcOfImage(image)} : null;
    }
    function once(el, type, ms = 20000) {
      return new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error('no ' + type + ' event within ' + ms + ' ms')), ms);
        el.addEventListener(type, (e) => { clearTimeout(timer); resolve(e); }, {once: true});
      });
    }
    // a <zmx-player> of src that does not loop, in the page, once its first frame is there
    async function loadedElement(src) {
      const el = document.createElement('zmx-player');
      el.setAttribute('loop', 'false');
      const loaded = once(el, 'loadeddata');
      el.src = src;
      document.body.append(el);
      await loaded;
      return el;
    }
    return {crcOfImage, shot, once, loadedElement};
  })();`;

module.exports = {top, buildWeb, samplesDir, manifest, samples, work, launch, startServer, browserAndServer,
                  openPage, elementPage, crc32, readPng, reference, refusal};
