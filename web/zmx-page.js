// The page around one <zmx-player>: a file opened, dropped or named by ?src=URL plays at once,
// with the desktop player's keys and its texts over the picture (the position, a status, the
// information overlay).
(function () {
  'use strict';
  const BRIEF_MS = 1500;        // the position and a status after a seek, a step, a pause or a volume key
  const POSITION_MS = 3000;     // the position after O
  const SEEK_SHORT = 5, SEEK_LONG = 60;

  const player = document.getElementById('player');
  const stage = document.getElementById('stage');
  const message = document.getElementById('message');
  const osd = {position: document.getElementById('position'), status: document.getElementById('status'),
               info: document.getElementById('info')};
  const state = {name: '', url: '', positionUntil: 0, status: '', statusUntil: 0, info: false, saved: 0};
  player.autoplay = true;

  function formatTime(seconds) {
    const s = Math.max(0, Math.floor(seconds + 1e-9));
    const two = (n) => String(n).padStart(2, '0');
    return s >= 3600 ? `${Math.floor(s / 3600)}:${two(Math.floor(s / 60) % 60)}:${two(s % 60)}` : `${Math.floor(s / 60)}:${two(s % 60)}`;
  }

  function positionText() { return `${formatTime(player.currentTime)} / ${formatTime(player.duration || 0)}`; }

  function infoText() {
    const f = player.fileInfo;
    if (!f) return '';
    const fps = f.interval ? Math.floor(120 * 100 / f.interval) : 0;
    const sound = f.sound ? `sound ${f.sound.rate} Hz, 8-bit, ${f.sound.channels === 2 ? 'stereo' : 'mono'}` : 'no sound';
    return `${state.name}\n${player.videoWidth} x ${player.videoHeight}, ${f.depth}-bit, ${Math.floor(fps / 100)}.${String(fps % 100).padStart(2, '0')} frames/s\n${positionText()}\n${sound}`;
  }

  function showPosition(ms) { state.positionUntil = Math.max(state.positionUntil, performance.now() + ms); }
  function showStatus(text, ms) { state.status = text; state.statusUntil = ms ? performance.now() + ms : Infinity; }

  function volumeText() { return player.muted ? 'Muted' : `Volume ${Math.round(player.volume * 100)}%`; }

  // the texts as they stand now, once per animation frame
  function refresh() {
    const now = performance.now();
    const loaded = player.readyState > 0;
    set(osd.position, loaded && now < state.positionUntil ? positionText() : '');
    let status = now < state.statusUntil ? state.status : '';
    if (!status && loaded && player.paused && !player.ended) status = 'Paused';
    set(osd.status, loaded ? status : '');
    set(osd.info, loaded && state.info ? infoText() : '');
    requestAnimationFrame(refresh);
  }
  function set(element, text) {
    if (element.textContent !== text) element.textContent = text;
    element.classList.toggle('shown', text !== '');
  }
  requestAnimationFrame(refresh);

  function play(url, name) {
    if (state.url.startsWith('blob:')) URL.revokeObjectURL(state.url);
    state.url = url;
    state.name = name;
    message.textContent = '';
    message.className = '';
    player.src = url;
    stage.focus();
  }

  player.addEventListener('error', () => {
    message.textContent = `${player.error.message}\n${state.name}`;
    message.className = 'error';
  });

  function openFile(file) { if (file) play(URL.createObjectURL(file), file.name); }

  document.getElementById('open').addEventListener('change', (e) => {
    openFile(e.target.files[0]);
    e.target.blur();
  });
  stage.addEventListener('dragover', (e) => { e.preventDefault(); stage.classList.add('dropping'); });
  stage.addEventListener('dragleave', () => stage.classList.remove('dropping'));
  stage.addEventListener('drop', (e) => {
    e.preventDefault();
    stage.classList.remove('dropping');
    openFile(e.dataTransfer.files[0]);
  });
  stage.addEventListener('dblclick', () => toggleFullScreen());

  const src = new URLSearchParams(location.search).get('src');
  if (src) play(new URL(src, location.href).href, decodeURIComponent(src.split(/[\\/]/).pop()));

  function toggleFullScreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else if (stage.requestFullscreen) stage.requestFullscreen().catch(() => {});
  }

  function seekBy(seconds) {
    player.currentTime = Math.min(Math.max(player.currentTime + seconds, 0), player.duration);
    showPosition(BRIEF_MS);
  }

  function setVolume(volume) {
    player.muted = false;
    player.volume = Math.min(Math.max(Math.round(volume * 10) / 10, 0), 1);
    showStatus(volumeText(), BRIEF_MS);
    showPosition(BRIEF_MS);
  }

  // the shown picture as a PNG download: zmxplay-0001.png, then -0002 and so on
  function savePicture() {
    const image = player.captureFrame();
    if (!image) return;
    const canvas = document.createElement('canvas');
    canvas.width = image.width;
    canvas.height = image.height;
    canvas.getContext('2d').putImageData(image, 0, 0);
    const name = `zmxplay-${String(++state.saved).padStart(4, '0')}.png`;
    canvas.toBlob((blob) => {
      const a = document.createElement('a');
      a.href = URL.createObjectURL(blob);
      a.download = name;
      a.click();
      setTimeout(() => URL.revokeObjectURL(a.href), 10000);
      showStatus(`Saved ${name}`, BRIEF_MS);
    }, 'image/png');
  }

  const keys = {
    KeyP: () => {
      if (player.paused) player.play().catch(() => {});
      else player.pause();
      showPosition(BRIEF_MS);
    },
    Space: () => {
      player.currentTime = 0;
      player.play().catch(() => {});
    },
    ArrowLeft: () => seekBy(-SEEK_SHORT),
    ArrowRight: () => seekBy(SEEK_SHORT),
    ArrowDown: () => seekBy(-SEEK_LONG),
    ArrowUp: () => seekBy(SEEK_LONG),
    Period: () => { if (player.paused) { player.frameNumber = player.frameNumber + 1; showPosition(BRIEF_MS); } },
    Comma: () => { if (player.paused && player.frameNumber > 0) { player.frameNumber = player.frameNumber - 1; showPosition(BRIEF_MS); } },
    Digit9: () => setVolume(player.volume - 0.1),
    Digit0: () => setVolume(player.volume + 0.1),
    KeyM: () => {
      player.muted = !player.muted;
      showStatus(volumeText(), BRIEF_MS);
      showPosition(BRIEF_MS);
    },
    KeyO: () => showPosition(POSITION_MS),
    KeyI: () => { state.info = !state.info; },
    KeyS: () => savePicture(),
    KeyF: () => toggleFullScreen(),
  };

  document.addEventListener('keydown', (e) => {
    // the browser keeps its own shortcuts (Ctrl, Alt and the system key)
    if (e.ctrlKey || e.altKey || e.metaKey) return;
    if (e.shiftKey && (e.code === 'Period' || e.code === 'Comma')) return;   // > and <: no list of files here
    const action = keys[e.code];
    if (!action || player.readyState === 0) return;
    e.preventDefault();
    action();
  });
})();
