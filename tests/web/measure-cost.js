// The cost of playing in the browser, side by side in one run: the CPU time Chromium's processes
// spend while <zmx-player> plays a 640x480 24-bit 30 fps file with sound for 20 s, against its own
// <video> playing the same pictures and sound as VP9 and Opus in WebM; and frames shown against
// frames due. Each player gets a fresh browser with one page, so that every renderer process
// of that browser is that page's; the two take turns, ROUNDS times each (the machine's other work
// then weighs on both alike). Run by scripts/measure-web, which makes the two files.
// Usage: node measure-cost.js CLIP.zmx CLIP.webm [SECONDS [ROUNDS]]
'use strict';
const fs = require('fs');
const path = require('path');
const h = require('./support/harness.js');

const [zmxFile, webmFile, secondsArg, roundsArg] = process.argv.slice(2);
const seconds = Number(secondsArg || 20);
const rounds = Number(roundsArg || 2);
const loadBefore = fs.readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
const clockTicks = 100;   // USER_HZ: /proc's CPU times are in these

// CPU seconds of each kind of Chromium process whose command line names the profile (the browser)
// or that descends from it
function cpuByKind(profile) {
  const procs = fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d)).map((pid) => {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      // a child sets its own title: its arguments are then one string, separated by blanks
      const cmd = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split(/[\0 ]+/);
      return {pid: Number(pid), ppid: Number(fields[1]), cpu: (Number(fields[11]) + Number(fields[12])) / clockTicks, cmd};
    } catch (e) {
      return null;
    }
  }).filter(Boolean);
  const browser = procs.find((p) => p.cmd.some((a) => a === `--user-data-dir=${profile}`) && !p.cmd.some((a) => a.startsWith('--type=')));
  if (!browser) throw new Error('the browser process was not found');
  const mine = new Set([browser.pid]);
  for (let grew = true; grew;) {
    grew = false;
    for (const p of procs) if (!mine.has(p.pid) && mine.has(p.ppid)) { mine.add(p.pid); grew = true; }
  }
  const out = {};
  for (const p of procs) {
    if (!mine.has(p.pid)) continue;
    const type = (p.cmd.find((a) => a.startsWith('--type=')) || '--type=browser').slice(7);
    const sub = (p.cmd.find((a) => a.startsWith('--utility-sub-type=')) || '').slice(19);
    const kind = sub ? `${type} (${sub.replace(/^.*\./, '')})` : type;
    out[kind] = (out[kind] || 0) + p.cpu;
  }
  return out;
}

// one player alone in a fresh browser: its page is written beside the clips
async function measure(name, html, read) {
  const dir = path.dirname(path.resolve(zmxFile));
  const file = `cost-${results.length}.html`;
  fs.writeFileSync(path.join(dir, file), `<!doctype html><html><body style="margin:0">${html}</body></html>`);
  const browser = await h.launch();
  const server = await h.startServer({'/m/': dir});
  const page = await browser.context.newPage();
  await page.goto(server.url + 'm/' + file);
  await page.waitForFunction(read.started, null, {timeout: 30000});
  const start = await page.evaluate(read.frames);
  const before = cpuByKind(browser.profile);
  const t0 = Date.now();
  await page.waitForTimeout(seconds * 1000);
  const after = cpuByKind(browser.profile);
  const wall = (Date.now() - t0) / 1000;
  const end = await page.evaluate(read.frames);
  // frames due while measured: the clip's time that passed, at 30 a second
  const frames = {shown: end.shown - start.shown, dropped: end.dropped - start.dropped, due: Math.round((end.at - start.at) * 30)};
  await browser.close();
  server.server.close();
  const cpu = {};
  for (const k of Object.keys(after)) cpu[k] = (after[k] - (before[k] || 0)) / wall * 100;
  return {name, cpu, frames, wall};
}

const results = [];
(async () => {
  const zmx = path.basename(zmxFile), webm = path.basename(webmFile);
  const quality = () => {
    const p = document.getElementById('p'), q = p.getVideoPlaybackQuality();
    return {shown: q.totalVideoFrames - q.droppedVideoFrames, dropped: q.droppedVideoFrames, at: p.currentTime};
  };
  for (let round = 1; round <= rounds; round++) {
    results.push(await measure(`<zmx-player> (${round})`, `<script src="/zmx-player.js"></script>
      <zmx-player id="p" src="${zmx}" autoplay loop="false"></zmx-player>`, {
      started: () => { const p = document.getElementById('p'); return p && !p.paused && p.frameNumber > 0; },
      frames: quality,
    }));
    results.push(await measure(`<video> VP9, Opus (${round})`, `<video id="p" src="${webm}" autoplay></video>`, {
      started: () => { const p = document.getElementById('p'); return p && !p.paused && p.currentTime > 0; },
      frames: quality,
    }));
  }
  const kinds = [...new Set(results.flatMap((r) => Object.keys(r.cpu)))].sort();
  console.log(`${seconds} s of a 640x480 30 fps clip with sound; CPU as % of one core, by Chromium process kind;`);
  console.log(`the machine's load average before: ${loadBefore}`);
  console.log(['player', ...kinds, 'all', 'frames shown', 'dropped', 'due'].join(' | '));
  for (const r of results) {
    const all = Object.values(r.cpu).reduce((a, b) => a + b, 0);
    console.log([r.name, ...kinds.map((k) => (r.cpu[k] || 0).toFixed(1)), all.toFixed(1), r.frames.shown, r.frames.dropped, r.frames.due].join(' | '));
  }
})().catch((e) => { console.error(e); process.exit(1); });
