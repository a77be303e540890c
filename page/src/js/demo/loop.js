// The built-in demo loop: a 16-step pattern of plucks and rim hits, placed on the audio clock a
// little ahead of time by a caller's timer, so that its timing does not depend on the timer.
import { PATTERN, RIMS, STEPS, SCHEDULE, stepSeconds, noteFrequency } from './math.js';

/** A plucked note at time `t`: sawtooth and a slightly sharp square through a closing low-pass. */
export function pluck(ctx, dest, t, note) {
  const f = noteFrequency(note);
  const saw = ctx.createOscillator();
  const sq = ctx.createOscillator();
  saw.type = 'sawtooth';
  sq.type = 'square';
  saw.frequency.value = f;
  sq.frequency.value = f * 1.004;
  const lp = ctx.createBiquadFilter();
  lp.type = 'lowpass';
  lp.Q.value = 4;
  lp.frequency.setValueAtTime(4200, t);
  lp.frequency.exponentialRampToValueAtTime(380, t + 0.25);
  const env = ctx.createGain();
  env.gain.setValueAtTime(0.0001, t);
  env.gain.exponentialRampToValueAtTime(0.22, t + 0.004);
  env.gain.exponentialRampToValueAtTime(0.0001, t + 0.32);
  saw.connect(lp);
  sq.connect(lp);
  lp.connect(env).connect(dest);
  for (const o of [saw, sq]) {
    o.start(t);
    o.stop(t + 0.35);
  }
}

/** 80 ms of white noise, made once per context and reused by every rim hit. */
function noiseOf(ctx, cache) {
  if (!cache.noise) {
    const n = Math.round(0.08 * ctx.sampleRate);
    const b = ctx.createBuffer(1, n, ctx.sampleRate);
    const d = b.getChannelData(0);
    for (let i = 0; i < n; i++) d[i] = Math.random() * 2 - 1;
    cache.noise = b;
  }
  return cache.noise;
}

/** A rim hit at time `t`: the noise through a band-pass at 1900 Hz, falling away in 60 ms. */
export function rim(ctx, dest, t, cache) {
  const src = ctx.createBufferSource();
  src.buffer = noiseOf(ctx, cache);
  const bp = ctx.createBiquadFilter();
  bp.type = 'bandpass';
  bp.frequency.value = 1900;
  bp.Q.value = 3;
  const env = ctx.createGain();
  env.gain.setValueAtTime(0.35, t);
  env.gain.exponentialRampToValueAtTime(0.0001, t + 0.06);
  src.connect(bp).connect(env).connect(dest);
  src.start(t);
}

/**
 * The sequencer. `tempo()` gives the current BPM; it is read at every step, so a tempo change
 * takes effect from the next step on. The caller runs `tick` every SCHEDULE.period seconds.
 */
export class DemoLoop {
  constructor(ctx, dest, tempo) {
    this.ctx = ctx;
    this.dest = dest;
    this.tempo = tempo;
    this.running = false;
    this.step = 0;
    this.next = 0;
    this.cache = {};
  }

  /** Starts the pattern from its first step, SCHEDULE.lead seconds after `now`. */
  start(now) {
    this.running = true;
    this.step = 0;
    this.next = now + SCHEDULE.lead;
    this.tick(now);
  }

  /** Places every step that falls less than SCHEDULE.ahead seconds after `now`. */
  tick(now) {
    if (!this.running) return;
    while (this.next < now + SCHEDULE.ahead) {
      const note = PATTERN[this.step];
      if (note !== undefined) pluck(this.ctx, this.dest, this.next, note);
      if (RIMS.includes(this.step)) rim(this.ctx, this.dest, this.next, this.cache);
      this.step = (this.step + 1) % STEPS;
      this.next += stepSeconds(this.tempo());
    }
  }

  /** Stops placing steps; the ones already placed still sound. */
  stop() {
    this.running = false;
  }
}
