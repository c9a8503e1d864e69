// The element's sound: a queue of the engine's 16-bit stereo samples at 22050 Hz, played out a
// block at a time. The same function runs inside the AudioWorklet (where it registers the
// processor) and on the page (where a ScriptProcessor plays the queue when no worklet can run).
// It is written as one self-contained function because the element hands its source text to the
// worklet as a module of its own: the page may be opened from file://, where no second file can
// be fetched.
//
// Messages in (from the element):
//   {t: 'data', gen, samples: Int16Array}   samples of the generation gen, left and right interleaved
//   {t: 'run', on, fade}                      start or stop playing; fade: over 5 ms (a pause, a resume)
//   {t: 'flush', gen}                         forget every sample; later data must carry gen
//   {t: 'tap', on}                            report every sample played from the queue (tests)
// Messages out:
//   {t: 'status', gen, played, underruns}     now and then: frames played in this generation, and
//                                             frames written as silence while playing (none queued)
//   {t: 'tapped', samples: Int16Array}        with the tap on: what was written out from the queue
function zmxSoundModule(scope) {
  'use strict';
  const ENGINE_RATE = 22050;
  const FADE_SECONDS = 0.005;
  const MAX_QUEUED_SECONDS = 4;       // a queue that nobody plays (a suspended context) stops here
  const STATUS_SECONDS = 0.25;

  class SoundQueue {
    constructor(outputRate) {
      this.step = ENGINE_RATE / outputRate;   // frames of the queue per frame written out
      this.fadeStep = 1 / Math.max(1, Math.round(FADE_SECONDS * outputRate));
      this.statusEvery = Math.round(STATUS_SECONDS * outputRate);
      this.chunks = [];
      this.queued = 0;                 // frames in the chunks not yet played
      this.cursor = {ci: 0, off: 0, frac: 0};
      this.peek = null;                // the cursor of a fade-out, which gives its frames back
      this.gen = 0;
      this.on = false;
      this.gain = 1;
      this.gainTarget = 1;
      this.played = 0;
      this.underruns = 0;
      this.sinceStatus = 0;
      this.tap = false;
    }

    message(m) {
      switch (m.t) {
        case 'data':
          if (m.gen !== this.gen || m.samples.length < 2) return;
          this.chunks.push(m.samples);
          this.queued += m.samples.length >> 1;
          while (this.queued > MAX_QUEUED_SECONDS * ENGINE_RATE && this.chunks.length > 1) this.dropFirst();
          break;
        case 'run':
          if (m.on) {
            this.peek = null;
            this.on = true;
            this.gain = m.fade ? 0 : 1;
            this.gainTarget = 1;
          } else if (this.on) {
            this.on = false;
            if (m.fade && this.gain > 0) {
              this.peek = {...this.cursor};
              this.gainTarget = 0;
            }
          }
          break;
        case 'flush':
          this.gen = m.gen;
          this.chunks = [];
          this.queued = 0;
          this.cursor = {ci: 0, off: 0, frac: 0};
          this.peek = null;
          this.played = 0;
          break;
        case 'tap':
          this.tap = !!m.on;
          break;
      }
    }

    dropFirst() {
      const first = this.chunks.shift();
      this.queued -= (first.length >> 1) - (this.cursor.ci === 0 ? this.cursor.off : 0);
      if (this.cursor.ci > 0) this.cursor.ci--;
      else this.cursor = {ci: 0, off: 0, frac: 0};
      this.peek = null;
    }

    // the frame at the cursor, channel 0 or 1, blended towards the next frame when resampling
    value(cur, channel) {
      const c = this.chunks[cur.ci];
      const a = c[cur.off * 2 + channel];
      if (cur.frac === 0) return a;
      let n = cur.off + 1, ci = cur.ci;
      if (n * 2 >= c.length) { ci++; n = 0; }
      const b = ci < this.chunks.length ? this.chunks[ci][n * 2 + channel] : a;
      return a + (b - a) * cur.frac;
    }

    // moves the cursor on by one frame written out; the frames of the queue it passed
    advance(cur) {
      let passed = 0;
      cur.frac += this.step;
      while (cur.frac >= 1 - 1e-9) {
        cur.frac -= 1;
        if (cur.frac < 1e-9) cur.frac = 0;
        passed++;
        cur.off++;
        if (cur.off * 2 >= this.chunks[cur.ci].length) { cur.ci++; cur.off = 0; }
        if (cur.ci >= this.chunks.length) break;
      }
      return passed;
    }

    // writes one block into the two channels; with the tap on, returns what came from the queue
    render(left, right) {
      const n = left.length;
      const tapped = this.tap ? new Int16Array(n * 2) : null;
      let taken = 0;
      for (let i = 0; i < n; i++) {
        const fading = this.peek !== null;
        const cur = fading ? this.peek : this.cursor;
        if ((!this.on && !fading) || cur.ci >= this.chunks.length) {
          if (this.on && !fading) this.underruns++;
          left[i] = 0;
          right[i] = 0;
          continue;
        }
        if (this.gain !== this.gainTarget) {
          this.gain += this.gain < this.gainTarget ? this.fadeStep : -this.fadeStep;
          if (Math.abs(this.gain - this.gainTarget) < this.fadeStep / 2) this.gain = this.gainTarget;
        }
        const l = this.value(cur, 0) * this.gain, r = this.value(cur, 1) * this.gain;
        left[i] = l / 32768;
        right[i] = r / 32768;
        if (tapped) {
          tapped[taken * 2] = Math.round(l);
          tapped[taken * 2 + 1] = Math.round(r);
          taken++;
        }
        const passed = this.advance(cur);
        if (!fading) {
          this.played += passed;
          this.queued -= passed;
        } else if (this.gain === 0) {
          this.peek = null;   // faded out: the frames it read stay in the queue for the resume
        }
      }
      // the chunks played are let go (a fade's cursor stands at or after the play cursor)
      while (this.cursor.ci > 0) {
        this.chunks.shift();
        this.cursor.ci--;
        if (this.peek) this.peek.ci--;
      }
      this.sinceStatus += n;
      return tapped && taken ? tapped.slice(0, taken * 2) : null;
    }

    // the status message, when one is due
    status() {
      if (this.sinceStatus < this.statusEvery) return null;
      this.sinceStatus = 0;
      return {t: 'status', gen: this.gen, played: this.played, underruns: this.underruns};
    }
  }

  // The web backend's sound device: a copy of the ring the player hears, played on its own at
  // the ring's rate from a frame of the context's clock, as a sound card plays its buffer (a
  // ring not written in time is heard again). Messages: {t: 'ring', bytes, rate, channels, bits}
  // (silent), {t: 'write', offset, data: Uint8Array}, {t: 'start', from, at} (byte offset, context
  // frame), {t: 'stop'}.
  class SoundRing {
    constructor(outputRate) {
      this.outputRate = outputRate;
      this.ring = null;
      this.playing = false;
    }
    message(m) {
      switch (m.t) {
        case 'ring':
          this.ring = new Uint8Array(m.bytes).fill(m.bits === 8 ? 0x80 : 0);
          this.rate = m.rate;
          this.channels = m.channels;
          this.bits = m.bits;
          this.block = m.channels * m.bits / 8;
          this.playing = false;
          break;
        case 'write':
          if (this.ring) {
            const n = Math.min(m.data.length, this.ring.length - m.offset);
            if (n > 0) this.ring.set(m.data.subarray(0, n), m.offset);
          }
          break;
        case 'start':
          this.playing = !!this.ring;
          this.from = m.from;
          this.at = m.at;
          break;
        case 'stop':
          this.playing = false;
          break;
      }
    }
    // the sample of a channel at a byte offset of the ring, from -1 to 1
    sample(offset, channel) {
      const at = offset + channel * (this.bits >> 3);
      if (this.bits === 8) return (this.ring[at] - 128) / 128;
      const v = this.ring[at] | (this.ring[at + 1] << 8);
      return (v >= 32768 ? v - 65536 : v) / 32768;
    }
    render(left, right, frame) {
      for (let i = 0; i < left.length; i++, frame++) {
        if (!this.playing || frame < this.at) {
          left[i] = 0;
          right[i] = 0;
          continue;
        }
        const played = Math.floor((frame - this.at) * this.rate / this.outputRate);
        const offset = (this.from + played * this.block) % this.ring.length;
        left[i] = this.sample(offset, 0);
        right[i] = this.channels === 2 ? this.sample(offset, 1) : left[i];
      }
    }
  }

  if (typeof scope.registerProcessor === 'function') {
    class ZmxRingProcessor extends scope.AudioWorkletProcessor {
      constructor() {
        super();
        this.device = new SoundRing(scope.sampleRate);
        this.port.onmessage = (e) => this.device.message(e.data);
      }
      process(inputs, outputs) {
        const out = outputs[0];
        this.device.render(out[0], out[1] || new Float32Array(out[0].length), scope.currentFrame);
        return true;
      }
    }
    scope.registerProcessor('zmx-ring', ZmxRingProcessor);

    class ZmxSoundProcessor extends scope.AudioWorkletProcessor {
      constructor() {
        super();
        this.queue = new SoundQueue(scope.sampleRate);
        this.port.onmessage = (e) => this.queue.message(e.data);
      }
      process(inputs, outputs) {
        const out = outputs[0];
        const tapped = this.queue.render(out[0], out[1] || new Float32Array(out[0].length));
        if (tapped) this.port.postMessage({t: 'tapped', samples: tapped});
        const status = this.queue.status();
        if (status) this.port.postMessage(status);
        return true;
      }
    }
    scope.registerProcessor('zmx-sound', ZmxSoundProcessor);
  }
  SoundQueue.Ring = SoundRing;
  return SoundQueue;
}
