// <zmx-player>: a ZMX video in a web page, with its sound, shaped like the page's own <video>.
//
// Each element holds one libzmx context of the one core module the page loads (contexts share
// nothing, so several elements play at once) and paces the frames itself: the file's clock runs
// in 1/120 s from performance.now(); at each animation frame the latest frame that is due is drawn
// and the ones it passed are dropped, as the player drops late frames; the file loops unless
// loop="false". Frames are decoded a little ahead of their time so that their sound reaches the
// AudioWorklet before it is heard. This file is appended to the core module's loader at build time.
(function () {
  'use strict';
  if (typeof window === 'undefined' || typeof customElements === 'undefined') return;
  if (customElements.get('zmx-player')) return;

  const CLOCK_RATE = 120;              // the file's time unit: 1/120 s
  const SOUND_RATE = 22050;            // the engine's sound: 16-bit stereo at this rate
  const LEAD_UNITS = 30;               // frames are decoded a quarter of a second ahead
  const DECODE_BUDGET = 240;           // frames decoded at most in one step (unpaced runs)
  const TIMEUPDATE_MS = 250;
  const TICK_MS = 20;                  // the step that keeps decoding while no animation frame comes
  const HAVE_NOTHING = 0, HAVE_METADATA = 1, HAVE_CURRENT_DATA = 2, HAVE_ENOUGH_DATA = 4;
  const ZMX_OK = 0, ZMX_END = 1;

  const scriptUrl = (document.currentScript && document.currentScript.src) || document.baseURI;
  const SoundQueue = zmxSoundModule(self);

  // ---- the core module: loaded once per page ---------------------------------------------------

  let corePromise = null;
  function loadCore() {
    if (!corePromise) {
      const options = {};
      if (typeof self.zmxPlayerWasm === 'string') {
        // the page carries the module's bytes in a script of their own (zmx-player-wasm.js), as a
        // page opened from file:// must: it can fetch no file beside it
        const text = atob(self.zmxPlayerWasm);
        const bytes = new Uint8Array(text.length);
        for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
        options.wasmBinary = bytes;
      } else {
        options.locateFile = (name) => new URL(name, scriptUrl).href;
      }
      corePromise = ZmxCore(options);
    }
    return corePromise;
  }

  const INFO = ['width', 'height', 'depth', 'interval', 'frames', 'duration', 'hasSound', 'soundChannels',
                'soundRate', 'sections', 'variableInterval', 'maxWidth', 'maxHeight'];
  const FRAME = ['number', 'start', 'interval', 'width', 'height', 'depth', 'newPicture', 'stride', 'pixels',
                 'sound', 'soundFrames'];

  // one open file of the core
  class CoreFile {
    constructor(M, bytes) {
      this.M = M;
      this.table = M._malloc(8 * 16);
      this.core = M._zmxcore_new(bytes.length);
      if (!this.core) throw new Error('no memory for the file');
      M.HEAPU8.set(bytes, M._zmxcore_bytes(this.core));
      this.status = M._zmxcore_open(this.core);
    }
    error() { return this.M.UTF8ToString(this.M._zmxcore_error(this.core)); }
    read(names) {
      const out = {}, base = this.table >> 3;
      names.forEach((name, i) => { out[name] = this.M.HEAPF64[base + i]; });
      return out;
    }
    info() {
      const status = this.M._zmxcore_info(this.core, this.table);
      return {status, info: this.read(INFO)};
    }
    // the next frame with its pixels (RGBA, copied) and its sound (copied), or {status}
    next() {
      const status = this.M._zmxcore_next(this.core, this.table);
      if (status !== ZMX_OK) return {status};
      const f = this.read(FRAME);
      const heap = this.M.HEAPU8;
      const row = f.width * 4;
      const rgba = new Uint8ClampedArray(row * f.height);
      if (f.stride === row) rgba.set(heap.subarray(f.pixels, f.pixels + rgba.length));
      else for (let y = 0; y < f.height; y++) rgba.set(heap.subarray(f.pixels + y * f.stride, f.pixels + y * f.stride + row), y * row);
      const sound = f.soundFrames ? new Int16Array(this.M.HEAP16.buffer.slice(f.sound, f.sound + f.soundFrames * 4)) : null;
      return {status, frame: {number: f.number, start: f.start, interval: f.interval, depth: f.depth,
                              image: new ImageData(rgba, f.width, f.height), sound}};
    }
    seekFrame(number) { return this.M._zmxcore_seek_frame(this.core, number, this.table); }
    seekTime(seconds) { return this.M._zmxcore_seek_time(this.core, Math.round(seconds * 1e9), this.table); }
    close() {
      this.M._zmxcore_close(this.core);
      this.M._free(this.table);
      this.core = 0;
    }
  }

  // ---- the sound: one audio context for the page, one output per element ------------------------

  let audioContext = null;
  let workletReady = null;
  function sharedAudio() {
    if (!audioContext) {
      const Context = self.AudioContext || self.webkitAudioContext;
      if (!Context) return null;
      try {
        audioContext = new Context({sampleRate: SOUND_RATE});
      } catch (e) {
        audioContext = new Context();   // a browser that cannot run at 22050 Hz: the queue resamples
      }
      const resume = () => { if (audioContext.state !== 'running') audioContext.resume(); };
      for (const type of ['pointerdown', 'keydown', 'touchend']) document.addEventListener(type, resume, true);
      workletReady = (audioContext.audioWorklet && typeof AudioWorkletNode === 'function')
        ? audioContext.audioWorklet.addModule(URL.createObjectURL(new Blob(
            ['(' + zmxSoundModule.toString() + ')(globalThis);'], {type: 'text/javascript'})))
            .then(() => true, () => false)
        : Promise.resolve(false);
    }
    return audioContext;
  }

  // an element's sound output: the worklet, or a ScriptProcessor playing the same queue
  async function makeSoundOutput(onMessage) {
    const ctx = sharedAudio();
    if (!ctx) return null;
    const gain = ctx.createGain();
    gain.connect(ctx.destination);
    if (await workletReady) {
      const node = new AudioWorkletNode(ctx, 'zmx-sound', {numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2]});
      node.port.onmessage = (e) => onMessage(e.data);
      node.connect(gain);
      return {ctx, gain, node, post: (m) => node.port.postMessage(m), kind: 'worklet'};
    }
    const queue = new SoundQueue(ctx.sampleRate);
    const node = ctx.createScriptProcessor(1024, 0, 2);
    node.onaudioprocess = (e) => {
      const tapped = queue.render(e.outputBuffer.getChannelData(0), e.outputBuffer.getChannelData(1));
      if (tapped) onMessage({t: 'tapped', samples: tapped});
      const status = queue.status();
      if (status) onMessage(status);
    };
    node.connect(gain);
    return {ctx, gain, node, post: (m) => queue.message(m), kind: 'script-processor'};
  }

  // ---- the element ---------------------------------------------------------------------------

  const STYLE = `
    :host { display: inline-grid; place-items: center; position: relative; overflow: hidden;
            background: #000; vertical-align: baseline; line-height: 0; }
    :host([hidden]) { display: none; }
    canvas { display: block; image-rendering: pixelated; grid-area: 1 / 1; }
    .bar { position: absolute; left: 0; right: 0; bottom: 0; display: none; align-items: center; gap: 8px;
           padding: 4px 8px; background: rgba(0, 0, 0, 0.5); color: #fff; line-height: 1.2;
           font: 12px 'DejaVu Sans', sans-serif; user-select: none; }
    :host([controls]) .bar { display: flex; }
    button { all: unset; cursor: pointer; width: 16px; text-align: center; }
    .track { flex: 1; height: 6px; background: rgba(255, 255, 255, 0.3); cursor: pointer; position: relative; }
    .fill { position: absolute; left: 0; top: 0; bottom: 0; width: 0; background: #fff; }
    .time { white-space: nowrap; font-variant-numeric: tabular-nums; }`;

  function formatTime(seconds) {
    const s = Math.max(0, Math.floor(seconds));
    const h = Math.floor(s / 3600), m = Math.floor(s / 60) % 60, r = s % 60;
    const two = (n) => String(n).padStart(2, '0');
    return h ? `${h}:${two(m)}:${two(r)}` : `${m}:${two(r)}`;
  }

  class ZmxMediaError {
    constructor(code, message) { this.code = code; this.message = message; }
  }
  Object.assign(ZmxMediaError, {MEDIA_ERR_ABORTED: 1, MEDIA_ERR_NETWORK: 2, MEDIA_ERR_DECODE: 3, MEDIA_ERR_SRC_NOT_SUPPORTED: 4});

  class ZmxPlayerElement extends HTMLElement {
    static get observedAttributes() { return ['src', 'controls', 'muted']; }

    constructor() {
      super();
      const root = this.attachShadow({mode: 'open'});
      root.innerHTML = `<style>${STYLE}</style><canvas width="0" height="0" part="canvas"></canvas>
        <div class="bar" part="controls"><button class="play" title="Play">&#9654;</button>
        <div class="track"><div class="fill"></div></div><span class="time">0:00 / 0:00</span></div>`;
      this._canvas = root.querySelector('canvas');
      this._draw = this._canvas.getContext('2d');
      this._bar = {play: root.querySelector('.play'), track: root.querySelector('.track'),
                   fill: root.querySelector('.fill'), time: root.querySelector('.time')};
      this._bar.play.addEventListener('click', () => (this.paused ? this.play().catch(() => {}) : this.pause()));
      this._bar.track.addEventListener('click', (e) => {
        const box = this._bar.track.getBoundingClientRect();
        if (this._info && box.width > 0) this.currentTime = (e.clientX - box.left) / box.width * this.duration;
      });
      this._resize = new ResizeObserver(() => this._fitCanvas());
      this._resize.observe(this);
      this._volume = 1;
      this._muted = this.hasAttribute('muted');
      this._sound = null;
      this._soundGen = 0;
      this._tapListeners = [];
      this._reset();
      this._loop = this._loop.bind(this);
      this._tick = this._tick.bind(this);
    }

    // forgets the file: the state of an element with no source
    _reset() {
      if (this._file) this._file.close();
      this._file = null;
      this._info = null;
      this._error = null;
      this._readyState = HAVE_NOTHING;
      this._paused = true;
      this._ended = false;
      this._seeking = false;
      this._seekTarget = null;
      this._shown = null;                 // the frame drawn: {number, start, base, interval, image}
      this._queue = [];                   // frames decoded ahead, oldest first
      this._decodeBase = 0;               // timeline units added to the decoder's frame starts (loops)
      this._decodedUntil = 0;             // timeline units: the start of the last frame decoded
      this._decoderDone = false;          // the last frame is decoded and the file does not loop
      this._position = 0;                 // timeline units while paused
      this._clockOrigin = 0;              // performance.now() when the clock last started
      this._clockAt = 0;                  // timeline units then
      this._running = false;
      this._soundSkip = 0;                // frames of sound to leave out (a seek into a frame)
      this._resumed = false;              // the next start is a resume after a pause: the sound fades in
      this._framesShown = 0;
      this._framesDropped = 0;
      this._lastTimeupdate = 0;
      this._lastStep = 0;
      this._pendingPlays = [];
      this._pendingStart = 0;
      this._token = (this._token || 0) + 1;
    }

    connectedCallback() {
      if (this.hasAttribute('src') && !this._file && !this._loading) this._load();
    }

    disconnectedCallback() {
      // an element taken out of the page stops, as a media element does
      if (!this._paused) this.pause();
    }

    attributeChangedCallback(name, old, value) {
      if (name === 'src' && old !== value && this.isConnected) this._load();
      if (name === 'muted') this.muted = value !== null;
      if (name === 'controls') this._updateBar();
    }

    // ---- attributes and the media API ----

    get src() { return this.hasAttribute('src') ? new URL(this.getAttribute('src'), document.baseURI).href : ''; }
    set src(value) { this.setAttribute('src', value); }
    get controls() { return this.hasAttribute('controls'); }
    set controls(on) { this.toggleAttribute('controls', !!on); }
    get autoplay() { return this.hasAttribute('autoplay'); }
    set autoplay(on) { this.toggleAttribute('autoplay', !!on); }
    // on unless loop="false" (or "off", "0", "no"): the player loops
    get loop() {
      const v = this.getAttribute('loop');
      return v === null || !['false', 'off', '0', 'no'].includes(v.trim().toLowerCase());
    }
    set loop(on) { this.setAttribute('loop', on ? '' : 'false'); }
    get defaultMuted() { return this.hasAttribute('muted'); }
    set defaultMuted(on) { this.toggleAttribute('muted', !!on); }

    get muted() { return this._muted; }
    set muted(on) {
      on = !!on;
      if (on === this._muted) return;
      this._muted = on;
      this._applyVolume();
      this._fire('volumechange');
    }
    get volume() { return this._volume; }
    set volume(v) {
      v = Number(v);
      if (!(v >= 0 && v <= 1)) throw new DOMException(`The volume ${v} is outside the range [0, 1].`, 'IndexSizeError');
      if (v === this._volume) return;
      this._volume = v;
      this._applyVolume();
      this._fire('volumechange');
    }

    get paused() { return this._paused; }
    get ended() { return this._ended; }
    get seeking() { return this._seeking; }
    get readyState() { return this._readyState; }
    get error() { return this._error; }
    get networkState() { return this._loading ? 2 : this._file ? 1 : 0; }
    get duration() { return this._info ? this._info.duration / CLOCK_RATE : NaN; }
    get videoWidth() { return this._shown ? this._shown.image.width : this._info ? this._info.width : 0; }
    get videoHeight() { return this._shown ? this._shown.image.height : this._info ? this._info.height : 0; }
    // the frame shown, counted from 0 as `zmx export` names frames; setting it seeks to that frame
    get frameNumber() { return this._shown ? this._shown.number : -1; }
    set frameNumber(n) { this._seek({frame: Math.max(0, Math.floor(Number(n)) || 0)}); }

    get currentTime() {
      if (!this._info) return this._pendingStart;
      if (this._seekTarget !== null && this._seekTarget.time !== undefined) return this._seekTarget.time;
      const base = this._shown ? this._shown.base : this._decodeBase;
      const t = (this._now() - base) / CLOCK_RATE;
      return Math.min(Math.max(t, 0), this.duration);
    }
    set currentTime(seconds) {
      seconds = Number(seconds);
      if (!Number.isFinite(seconds)) throw new TypeError('currentTime must be a finite number');
      if (!this._info) { this._pendingStart = Math.max(0, seconds); return; }
      this._seek({time: seconds});
    }

    // the file's facts: the first header's picture and interval (1/120 s), the depth of the frame
    // shown, the frames and the duration (1/120 s), the sound of the first sound chunk
    get fileInfo() {
      const i = this._info;
      if (!i) return null;
      return {width: i.width, height: i.height, depth: this._shown ? this._shown.depth : i.depth,
              interval: i.interval, frames: i.frames, duration: i.duration, sections: i.sections,
              variableInterval: !!i.variableInterval,
              sound: i.hasSound ? {channels: i.soundChannels, rate: i.soundRate} : null};
    }

    // the shown picture at its own size, without anything laid over it
    captureFrame() {
      if (!this._shown) return null;
      const image = this._shown.image;
      return new ImageData(new Uint8ClampedArray(image.data), image.width, image.height);
    }

    // frames due while playing: shown, and passed over because a later one was due already
    getVideoPlaybackQuality() {
      return {creationTime: performance.now(), totalVideoFrames: this._framesShown + this._framesDropped,
              droppedVideoFrames: this._framesDropped, corruptedVideoFrames: 0};
    }

    load() { this._load(); }

    canPlayType(type) {
      return /^video\/(x-)?zmx\b/i.test(String(type)) ? 'probably' : '';
    }

    play() {
      if (this._error && this._error.code === ZmxMediaError.MEDIA_ERR_SRC_NOT_SUPPORTED)
        return Promise.reject(new DOMException(this._error.message, 'NotSupportedError'));
      const promise = new Promise((resolve, reject) => this._pendingPlays.push({resolve, reject}));
      if (this._paused) {
        this._paused = false;
        this._fire('play');
      }
      if (this._info) {
        if (this._ended || (!this.loop && this._atEnd())) this._seekNow({time: 0});
        this._ended = false;
        this._start();
      } else if (!this._loading && this.hasAttribute('src') && !this._file) {
        this._load(true);
      }
      return promise;
    }

    pause() {
      if (this._paused) return;
      this._paused = true;
      this._stop(true);
      this._fire('timeupdate');
      this._fire('pause');
      this._settlePlays(false, new DOMException('The play() request was interrupted by a call to pause().', 'AbortError'));
      this._updateBar();
    }

    // test hook: what the sound output writes out from its queue, as 16-bit stereo samples
    _tapSound(listener) {
      this._tapListeners.push(listener);
      if (this._sound) this._sound.post({t: 'tap', on: true});
    }

    // ---- loading ----

    async _load(playAfter) {
      const keepPlaying = playAfter || this.autoplay;
      const pending = this._pendingPlays;
      const pendingStart = this._pendingStart;
      const wasPaused = this._paused;
      this._stop(false);
      this._reset();
      this._pendingPlays = pending;
      this._pendingStart = pendingStart;
      this._paused = wasPaused;
      this._draw.canvas.width = 0;
      this._draw.canvas.height = 0;
      const token = this._token;
      const url = this.src;
      if (!url) return;
      this._loading = true;
      this._fire('loadstart');
      let bytes;
      try {
        const response = await fetch(url);
        if (!response.ok) throw new Error(`${response.status} ${response.statusText}`);
        bytes = new Uint8Array(await response.arrayBuffer());
      } catch (e) {
        if (token !== this._token) return;
        this._loading = false;
        this._fail(ZmxMediaError.MEDIA_ERR_NETWORK, `Can not load ${url}: ${e.message}`);
        return;
      }
      let M;
      try {
        M = await loadCore();
      } catch (e) {
        if (token !== this._token) return;
        this._loading = false;
        this._fail(ZmxMediaError.MEDIA_ERR_SRC_NOT_SUPPORTED, `The player's core did not load: ${e.message}`);
        return;
      }
      if (token !== this._token) return;
      this._loading = false;
      const file = new CoreFile(M, bytes);
      this._file = file;
      if (file.status !== ZMX_OK) return this._fail(ZmxMediaError.MEDIA_ERR_SRC_NOT_SUPPORTED, file.error());
      const {status, info} = file.info();
      if (status !== ZMX_OK) return this._fail(ZmxMediaError.MEDIA_ERR_SRC_NOT_SUPPORTED, file.error());
      this._info = info;
      if (!this._sound) this._sound = await makeSoundOutput((m) => this._onSound(m));
      if (token !== this._token) return;
      this._applyVolume();
      this._readyState = HAVE_METADATA;
      this._fire('durationchange');
      this._fire('loadedmetadata');
      // the first frame, or the one shown at a time set before the file was loaded (a time of 0
      // would be the last of the unpaced frames at the start, which all come due at once)
      const start = this._pendingStart > 0 ? {time: Math.min(this._pendingStart, this.duration)} : {frame: 0};
      if (!this._seekNow(start)) return;
      this._pendingStart = 0;
      this._readyState = HAVE_ENOUGH_DATA;
      this._fire('loadeddata');
      this._fire('canplay');
      this._fire('canplaythrough');
      if (keepPlaying && this._paused) {
        this._paused = false;
        this._fire('play');
      }
      if (!this._paused) this._start();
    }

    _fail(code, message) {
      this._error = new ZmxMediaError(code, message);
      this._stop(false);
      const wasPlaying = !this._paused;
      this._paused = true;
      this._settlePlays(false, new DOMException(message, 'NotSupportedError'));
      if (wasPlaying) this._fire('pause');
      this._fire('error');
      this._updateBar();
      return false;
    }

    _settlePlays(ok, reason) {
      const plays = this._pendingPlays;
      this._pendingPlays = [];
      for (const p of plays) ok ? p.resolve() : p.reject(reason);
    }

    // ---- the clock, in timeline units (1/120 s since the decoder's first start, loops added) ----

    _now() {
      if (!this._running) return this._position;
      return this._clockAt + (performance.now() - this._clockOrigin) * CLOCK_RATE / 1000;
    }

    _atEnd() { return this._decoderDone && this._queue.length === 0 && this._now() >= this._endUnits(); }
    _endUnits() { return this._decodeBase + this._info.duration; }

    _start() {
      if (this._running || !this._info) return;
      this._fill(this._position + LEAD_UNITS);
      this._clockAt = this._position;
      this._clockOrigin = performance.now();
      this._running = true;
      this._soundRun(true, this._resumed);
      this._resumed = true;
      this._lastTimeupdate = performance.now();
      this._fire('playing');
      this._settlePlays(true);
      this._updateBar();
      this._scheduleLoop();
    }

    // stops the clock and the sound (fading out for a pause); at the end the sound that the output
    // still holds plays out
    _stop(fade, playOut = false) {
      if (this._running) {
        this._position = this._now();
        this._running = false;
      }
      if (!playOut) this._soundRun(false, fade);
      if (this._frameRequest) cancelAnimationFrame(this._frameRequest);
      if (this._tickTimer) clearTimeout(this._tickTimer);
      this._frameRequest = 0;
      this._tickTimer = 0;
    }

    _scheduleLoop() {
      if (!this._frameRequest) this._frameRequest = requestAnimationFrame(this._loop);
      if (!this._tickTimer) this._tickTimer = setTimeout(this._tick, TICK_MS);
    }

    // an animation frame: the latest due frame is drawn
    _loop() {
      this._frameRequest = 0;
      this._lastStep = performance.now();
      this._step(true);
      if (this._running) this._scheduleLoop();
    }

    // between animation frames (and while the page is hidden and none come): decoding goes on
    _tick() {
      this._tickTimer = 0;
      if (!this._running) return;
      const starved = performance.now() - this._lastStep > 4 * TICK_MS;
      this._step(starved);
      if (this._running) this._scheduleLoop();
    }

    _step(present) {
      const now = this._now();
      if (present) this._present(now);
      this._fill(now + LEAD_UNITS);
      if (this._error) return;
      if (this._decoderDone && this._queue.length === 0 && now >= this._endUnits()) return this._finish();
      if (performance.now() - this._lastTimeupdate >= TIMEUPDATE_MS) {
        this._lastTimeupdate = performance.now();
        this._fire('timeupdate');
        this._updateBar();
      }
    }

    // draws the latest frame whose time has come; the ones before it are dropped
    _present(now) {
      let due = null;
      while (this._queue.length && this._queue[0].time <= now) {
        if (due) this._framesDropped++;
        due = this._queue.shift();
      }
      if (due) {
        this._framesShown++;
        this._show(due);
      }
    }

    _show(frame) {
      this._shown = frame;
      const image = frame.image;
      if (this._canvas.width !== image.width || this._canvas.height !== image.height) {
        this._canvas.width = image.width;
        this._canvas.height = image.height;
        this._fitCanvas();
        this._fire('resize');
      }
      this._draw.putImageData(image, 0, 0);
    }

    // decodes frames until one starts at or after the given time (or the budget is spent)
    _fill(until) {
      for (let n = 0; n < DECODE_BUDGET && !this._decoderDone && this._decodedUntil < until; n++) {
        if (!this._decodeOne()) break;
      }
    }

    // decodes the next frame into the queue, going round to the start at the end when looping
    _decodeOne() {
      let got = this._file.next();
      if (got.status === ZMX_END) {
        if (!this.loop || this._info.frames === 0) {
          this._decoderDone = true;
          return false;
        }
        this._decodeBase += this._info.duration;
        if (this._file.seekFrame(0) !== ZMX_OK) return this._decodeFailed();
        got = this._file.next();
      }
      if (got.status !== ZMX_OK) return this._decodeFailed();
      const frame = got.frame;
      frame.base = this._decodeBase;
      frame.time = frame.start + frame.base;
      this._decodedUntil = frame.time;
      this._queue.push(frame);
      this._sendSound(frame.sound);
      return true;
    }

    _decodeFailed() {
      this._decoderDone = true;
      return this._fail(ZmxMediaError.MEDIA_ERR_DECODE, this._file.error());
    }

    _finish() {
      this._position = this._endUnits();
      this._stop(false, true);
      this._ended = true;
      this._fire('timeupdate');
      if (!this._paused) {
        this._paused = true;
        this._fire('pause');
      }
      this._fire('ended');
      this._updateBar();
    }

    // ---- seeking ----

    _seek(target) {
      if (!this._info) return;
      if (target.time !== undefined) target.time = Math.min(Math.max(target.time, 0), this.duration);
      this._seeking = true;
      this._seekTarget = target;
      const token = (this._seekToken = (this._seekToken || 0) + 1);
      this._fire('seeking');
      queueMicrotask(() => {
        if (token !== this._seekToken || !this._file) return;
        this._seekTarget = null;
        if (!this._seekNow(target)) return;
        this._seeking = false;
        this._fire('timeupdate');
        this._fire('seeked');
        this._updateBar();
      });
    }

    // puts the picture and the clock at a time or a frame at once; false when the file failed.
    // The clock stays in the loop round of the frame shown.
    _seekNow(target) {
      const running = this._running;
      this._stop(false);
      this._queue = [];
      this._decoderDone = false;
      this._ended = false;
      this._resumed = false;
      const base = this._shown ? this._shown.base : this._decodeBase;
      this._decodeBase = base;
      this._soundFlush();
      const frames = this._info.frames;
      let status;
      if (target.frame !== undefined) {
        status = this._file.seekFrame(Math.min(target.frame, Math.max(0, frames - 1)));
      } else {
        status = this._file.seekTime(target.time);
        if (status === ZMX_END && frames > 0) status = this._file.seekFrame(frames - 1);
      }
      if (status !== ZMX_OK && status !== ZMX_END) return this._decodeFailed();
      this._position = base + (target.time !== undefined ? target.time * CLOCK_RATE : 0);
      if (frames > 0) {
        const got = this._file.next();
        if (got.status !== ZMX_OK) return this._decodeFailed();
        const frame = got.frame;
        frame.base = base;
        frame.time = frame.start + base;
        this._decodedUntil = frame.time;
        if (target.time !== undefined) {
          // the sound from the time asked for, not from the frame's start
          const into = Math.max(0, target.time * CLOCK_RATE - frame.start);
          this._soundSkip = Math.round(into / CLOCK_RATE * SOUND_RATE);
        } else {
          this._position = frame.time;
        }
        this._sendSound(frame.sound);
        this._show(frame);
      }
      if (running) this._start();
      return true;
    }

    // ---- sound ----

    _applyVolume() {
      if (this._sound) this._sound.gain.gain.value = this._muted ? 0 : this._volume;
    }

    _soundRun(on, fade) {
      if (!this._sound) return;
      if (on && this._sound.ctx.state !== 'running') this._sound.ctx.resume().catch(() => {});
      this._sound.post({t: 'run', on, fade: !!fade});
    }

    _soundFlush() {
      if (!this._sound) return;
      this._soundGen++;
      this._soundSkip = 0;
      this._sound.post({t: 'flush', gen: this._soundGen});
      if (this._tapListeners.length) this._sound.post({t: 'tap', on: true});
    }

    _sendSound(samples) {
      if (!this._sound || !samples) return;
      if (this._soundSkip) {
        const skip = Math.min(this._soundSkip, samples.length >> 1);
        this._soundSkip -= skip;
        samples = samples.subarray(skip * 2);
        if (!samples.length) return;
      }
      this._sound.post({t: 'data', gen: this._soundGen, samples});
    }

    _onSound(m) {
      if (m.t === 'tapped') for (const listener of this._tapListeners) listener(m.samples);
      else if (m.t === 'status') this._soundStatus = m;
    }

    // ---- presentation ----

    // the picture at the largest whole multiple of its size that fits the element (or smaller,
    // keeping its shape, when not even once); an element sized by nothing else takes the picture's
    // own size
    _fitCanvas() {
      const w = this._canvas.width, h = this._canvas.height;
      if (!w || !h) return;
      this._canvas.style.width = `${w}px`;
      this._canvas.style.height = `${h}px`;
      const boxW = this.clientWidth, boxH = this.clientHeight;
      if (!(boxW > 0 && boxH > 0)) return;
      const fit = Math.min(boxW / w, boxH / h);
      const scale = fit >= 1 ? Math.floor(fit) : fit;
      this._canvas.style.width = `${w * scale}px`;
      this._canvas.style.height = `${h * scale}px`;
    }

    _updateBar() {
      if (!this.controls) return;
      const d = this.duration, t = this.currentTime;
      this._bar.play.innerHTML = this._paused ? '&#9654;' : '&#10074;&#10074;';
      this._bar.play.title = this._paused ? 'Play' : 'Pause';
      this._bar.fill.style.width = d > 0 ? `${Math.min(100, t / d * 100)}%` : '0';
      this._bar.time.textContent = `${formatTime(t)} / ${formatTime(d || 0)}`;
    }

    _fire(type) { this.dispatchEvent(new Event(type)); }
  }

  Object.assign(ZmxPlayerElement, {HAVE_NOTHING, HAVE_METADATA, HAVE_CURRENT_DATA, HAVE_FUTURE_DATA: 3, HAVE_ENOUGH_DATA});
  self.ZmxMediaError = ZmxMediaError;
  self.ZmxPlayerElement = ZmxPlayerElement;
  customElements.define('zmx-player', ZmxPlayerElement);
})();
