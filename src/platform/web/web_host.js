// The page's side of the web backend (an emscripten JavaScript library): the canvas, the sound
// worklet, the keyboard and pointer events, the open-file box, message boxes and PNG downloads.
// The page gives the module its canvas (Module.canvas) and the stage around it (Module.zmxStage);
// zmx-sound.js is linked in before the module (its zmxSoundModule plays the ring).
mergeInto(LibraryManager.library, {
  $ZmxWeb__deps: ['$FS'],
  $ZmxWeb: {
    started: false,
    events: [],
    stage: null,
    canvas: null,
    draw: null,
    fullScreen: false,
    audio: null,
    // set-1 scan codes of KeyboardEvent.code; 0x100 marks an extended key
    scan: {
      Escape: 0x01, Digit1: 0x02, Digit2: 0x03, Digit3: 0x04, Digit4: 0x05, Digit5: 0x06, Digit6: 0x07, Digit7: 0x08,
      Digit8: 0x09, Digit9: 0x0A, Digit0: 0x0B, Minus: 0x0C, Equal: 0x0D, Backspace: 0x0E, Tab: 0x0F, KeyQ: 0x10,
      KeyW: 0x11, KeyE: 0x12, KeyR: 0x13, KeyT: 0x14, KeyY: 0x15, KeyU: 0x16, KeyI: 0x17, KeyO: 0x18, KeyP: 0x19,
      BracketLeft: 0x1A, BracketRight: 0x1B, Enter: 0x1C, ControlLeft: 0x1D, KeyA: 0x1E, KeyS: 0x1F, KeyD: 0x20,
      KeyF: 0x21, KeyG: 0x22, KeyH: 0x23, KeyJ: 0x24, KeyK: 0x25, KeyL: 0x26, Semicolon: 0x27, Quote: 0x28,
      Backquote: 0x29, ShiftLeft: 0x2A, Backslash: 0x2B, KeyZ: 0x2C, KeyX: 0x2D, KeyC: 0x2E, KeyV: 0x2F, KeyB: 0x30,
      KeyN: 0x31, KeyM: 0x32, Comma: 0x33, Period: 0x34, Slash: 0x35, ShiftRight: 0x36, NumpadMultiply: 0x37,
      AltLeft: 0x38, Space: 0x39, CapsLock: 0x3A, F1: 0x3B, F2: 0x3C, F3: 0x3D, F4: 0x3E, F5: 0x3F, F6: 0x40,
      F7: 0x41, F8: 0x42, F9: 0x43, F10: 0x44, NumLock: 0x45, ScrollLock: 0x46, Numpad7: 0x47, Numpad8: 0x48,
      Numpad9: 0x49, NumpadSubtract: 0x4A, Numpad4: 0x4B, Numpad5: 0x4C, Numpad6: 0x4D, NumpadAdd: 0x4E,
      Numpad1: 0x4F, Numpad2: 0x50, Numpad3: 0x51, Numpad0: 0x52, NumpadDecimal: 0x53, IntlBackslash: 0x56,
      F11: 0x57, F12: 0x58, NumpadEnter: 0x11C, ControlRight: 0x11D, NumpadDivide: 0x135, AltRight: 0x138,
      Home: 0x147, ArrowUp: 0x148, PageUp: 0x149, ArrowLeft: 0x14B, ArrowRight: 0x14D, End: 0x14F, ArrowDown: 0x150,
      PageDown: 0x151, Insert: 0x152, Delete: 0x153,
    },
    start: function () {
      if (ZmxWeb.started) return;
      ZmxWeb.started = true;
      ZmxWeb.canvas = Module['canvas'];
      ZmxWeb.stage = Module['zmxStage'] || ZmxWeb.canvas.parentElement;
      ZmxWeb.draw = ZmxWeb.canvas.getContext('2d');
      try { FS.mkdir('/files'); } catch (e) {}
      FS.chdir('/files');
      const key = function (e, down) {
        if (e.ctrlKey || e.metaKey) return;   // the browser keeps its own shortcuts
        const code = ZmxWeb.scan[e.code];
        if (code === undefined) return;
        e.preventDefault();
        const flags = (code & 0x100 ? 1 : 0) | (e.altKey ? 2 : 0) | (e.repeat ? 4 : 0);
        ZmxWeb.events.push([down ? 1 : 2, code & 0x7F, flags]);
        if (!down || e.altKey) return;
        const named = {Enter: 13, NumpadEnter: 13, Escape: 27, Backspace: 8, Tab: 9}[e.code];
        const c = named !== undefined ? named : e.key.length === 1 ? e.key.charCodeAt(0) : -1;
        if (c >= 0 && c < 256) ZmxWeb.events.push([3, c, 0]);
      };
      document.addEventListener('keydown', function (e) { key(e, true); });
      document.addEventListener('keyup', function (e) { key(e, false); });
      ZmxWeb.canvas.addEventListener('dblclick', function () { ZmxWeb.events.push([4, 0, 0]); });
      ZmxWeb.stage.addEventListener('dragover', function (e) { e.preventDefault(); });
      ZmxWeb.stage.addEventListener('drop', function (e) {
        e.preventDefault();
        const file = e.dataTransfer.files[0];
        if (!file) return;
        if (ZmxWeb.onFile) ZmxWeb.onFile(file);   // the open-file box is waiting for it
        else ZmxWeb.store(file).then(function (name) { ZmxWeb.events.push([5, 0, 0, name]); });
      });
      new ResizeObserver(function () { ZmxWeb.fit(); }).observe(ZmxWeb.stage);
    },
    // a file of the page into the module's file system, under its own name
    store: function (file) {
      return file.arrayBuffer().then(function (bytes) {
        const name = file.name.replace(/[\/\0]/g, '_') || 'file.zmx';
        FS.writeFile('/files/' + name, new Uint8Array(bytes));
        return name;
      });
    },
    // full-screen pictures fill the stage by whole steps; the window stands 1:1 (smaller when the
    // stage is smaller)
    fit: function () {
      const c = ZmxWeb.canvas, w = c.width, h = c.height;
      if (!w || !h) return;
      const fit = Math.min(ZmxWeb.stage.clientWidth / w, ZmxWeb.stage.clientHeight / h);
      const scale = fit < 1 ? fit : ZmxWeb.fullScreen ? Math.floor(fit) : 1;
      c.style.width = (w * scale) + 'px';
      c.style.height = (h * scale) + 'px';
    },
    box: function (title, body, buttons) {
      const panel = document.createElement('div');
      panel.className = 'zmx-box';
      panel.setAttribute('role', 'dialog');
      const heading = document.createElement('div');
      heading.className = 'zmx-box-title';
      heading.textContent = title;
      const text = document.createElement('div');
      text.className = 'zmx-box-text';
      if (typeof body === 'string') text.textContent = body; else text.append(body);
      panel.append(heading, text);
      const row = document.createElement('div');
      row.className = 'zmx-box-buttons';
      for (const b of buttons) row.append(b);
      panel.append(row);
      ZmxWeb.stage.append(panel);
      return panel;
    },
    // bytes handed to the browser as a download under the name given
    download: function (name, data, type) {
      const a = document.createElement('a');
      a.href = URL.createObjectURL(new Blob([data], {type: type}));
      a.download = name;
      a.click();
      setTimeout(function () { URL.revokeObjectURL(a.href); }, 10000);
    },
    button: function (label, onClick) {
      const b = document.createElement('button');
      b.textContent = label;
      b.addEventListener('click', onClick);
      return b;
    },
  },

  zmxweb_now: function () { return performance.now(); },

  zmxweb_sleep__deps: ['$ZmxWeb'],
  zmxweb_sleep: function (ms) {
    return Asyncify.handleSleep(function (wakeUp) { setTimeout(wakeUp, ms); });
  },

  zmxweb_next_event__deps: ['$ZmxWeb'],
  zmxweb_next_event: function (a, b, text, size) {
    ZmxWeb.start();
    const e = ZmxWeb.events.shift();
    if (!e) return 0;
    HEAP32[a >> 2] = e[1];
    HEAP32[b >> 2] = e[2];
    stringToUTF8(e[3] || '', text, size);
    return e[0];
  },

  zmxweb_present__deps: ['$ZmxWeb'],
  zmxweb_present: function (rgba, width, height, fullScreen) {
    ZmxWeb.start();
    const c = ZmxWeb.canvas;
    const changed = c.width !== width || c.height !== height || ZmxWeb.fullScreen !== !!fullScreen;
    if (c.width !== width) c.width = width;
    if (c.height !== height) c.height = height;
    ZmxWeb.fullScreen = !!fullScreen;
    if (changed) {
      ZmxWeb.fit();
      // the browser's own full screen where the page may have it (after a key, not at start)
      if (fullScreen && !document.fullscreenElement && ZmxWeb.stage.requestFullscreen && navigator.userActivation &&
          navigator.userActivation.isActive) ZmxWeb.stage.requestFullscreen().catch(function () {});
      if (!fullScreen && document.fullscreenElement) document.exitFullscreen().catch(function () {});
    }
    const pixels = new Uint8ClampedArray(HEAPU8.buffer.slice(rgba, rgba + width * height * 4));
    ZmxWeb.draw.putImageData(new ImageData(pixels, width, height), 0, 0);
    if (Module['zmxPresented']) Module['zmxPresented'](width, height, !!fullScreen);
  },

  zmxweb_caption: function (text) { document.title = UTF8ToString(text); },

  zmxweb_cursor__deps: ['$ZmxWeb'],
  zmxweb_cursor: function (shown) {
    ZmxWeb.start();
    ZmxWeb.canvas.style.cursor = shown ? '' : 'none';
  },

  zmxweb_message_box__deps: ['$ZmxWeb'],
  zmxweb_message_box: function (caption, text) {
    ZmxWeb.start();
    const title = UTF8ToString(caption), body = UTF8ToString(text).replace(/\r/g, '');
    return Asyncify.handleSleep(function (wakeUp) {
      const panel = ZmxWeb.box(title, body, [ZmxWeb.button('OK', function () { panel.remove(); wakeUp(); })]);
      panel.querySelector('button').focus();
    });
  },

  zmxweb_open_file__deps: ['$ZmxWeb'],
  zmxweb_open_file: function (description, pattern, name, size) {
    ZmxWeb.start();
    const what = UTF8ToString(description);
    return Asyncify.handleSleep(function (wakeUp) {
      const input = document.createElement('input');
      input.type = 'file';
      input.accept = UTF8ToString(pattern).replace(/^\*/, '');
      const body = document.createElement('div');
      body.append('Choose a file, or drop one here: ', input);
      let panel;
      const done = function (file) {
        ZmxWeb.onFile = null;
        panel.remove();
        if (!file) return wakeUp(0);
        ZmxWeb.store(file).then(function (stored) {
          stringToUTF8(stored, name, size);
          wakeUp(1);
        });
      };
      ZmxWeb.onFile = done;
      input.addEventListener('change', function () { if (input.files[0]) done(input.files[0]); });
      panel = ZmxWeb.box(what, body, [ZmxWeb.button('Cancel', function () { done(null); })]);
      panel.id = 'zmx-open';
    });
  },

  zmxweb_placed__deps: ['$ZmxWeb', '$FS'],
  zmxweb_placed: function (path) {
    const name = UTF8ToString(path);
    if (/\.png$/i.test(name)) ZmxWeb.download(name.split('/').pop(), FS.readFile(name), 'image/png');
  },

  zmxweb_sound_open__deps: ['$ZmxWeb'],
  zmxweb_sound_open: function () {
    ZmxWeb.start();
    return Asyncify.handleSleep(function (wakeUp) {
      const Context = self.AudioContext || self.webkitAudioContext;
      if (!Context) return wakeUp(0);
      let ctx;
      try { ctx = new Context({sampleRate: 22050}); } catch (e) { ctx = new Context(); }
      const resume = function () { if (ctx.state !== 'running') ctx.resume(); };
      for (const type of ['pointerdown', 'keydown']) document.addEventListener(type, resume, true);
      const Ring = zmxSoundModule(self).Ring;
      const useScriptProcessor = function () {
        const device = new Ring(ctx.sampleRate);
        const node = ctx.createScriptProcessor(1024, 0, 2);
        node.onaudioprocess = function (e) {
          device.render(e.outputBuffer.getChannelData(0), e.outputBuffer.getChannelData(1),
                        Math.round(e.playbackTime * ctx.sampleRate));
        };
        node.connect(ctx.destination);
        ZmxWeb.audio = {ctx: ctx, post: function (m) { device.message(m); }, kind: 'script-processor'};
        wakeUp(1);
      };
      if (!ctx.audioWorklet || typeof AudioWorkletNode !== 'function') return useScriptProcessor();
      const source = '(' + zmxSoundModule.toString() + ')(globalThis);';
      ctx.audioWorklet.addModule(URL.createObjectURL(new Blob([source], {type: 'text/javascript'}))).then(function () {
        const node = new AudioWorkletNode(ctx, 'zmx-ring', {numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2]});
        node.connect(ctx.destination);
        ZmxWeb.audio = {ctx: ctx, node: node, post: function (m) { node.port.postMessage(m); }, kind: 'worklet'};
        wakeUp(1);
      }, useScriptProcessor);
    });
  },

  zmxweb_sound_ring__deps: ['$ZmxWeb'],
  zmxweb_sound_ring: function (bytes, rate, channels, bits) {
    ZmxWeb.audio.post({t: 'ring', bytes: bytes, rate: rate, channels: channels, bits: bits});
  },

  zmxweb_sound_write__deps: ['$ZmxWeb'],
  zmxweb_sound_write: function (offset, bytes, count) {
    ZmxWeb.audio.post({t: 'write', offset: offset, data: HEAPU8.slice(bytes, bytes + count)});
  },

  zmxweb_sound_start__deps: ['$ZmxWeb'],
  zmxweb_sound_start: function (from) {
    const ctx = ZmxWeb.audio.ctx;
    const at = Math.ceil((ctx.currentTime + 0.02) * ctx.sampleRate);   // a little ahead, so the message is there in time
    ZmxWeb.audio.post({t: 'start', from: from, at: at});
    return at / ctx.sampleRate;
  },

  zmxweb_sound_clock__deps: ['$ZmxWeb'],
  zmxweb_sound_clock: function () { return ZmxWeb.audio.ctx.currentTime; },

  zmxweb_sound_stop__deps: ['$ZmxWeb'],
  zmxweb_sound_stop: function () { ZmxWeb.audio.post({t: 'stop'}); },
});
