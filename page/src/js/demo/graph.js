// The demo's imitation of the delay, built from the browser's own audio nodes on any audio
// context (a live one for the page, an offline one for tests). Nothing here touches the DOM.
import { satCurve, curveSlope, curveKey, tuning, compressorMakeup, sideLimiter, preGain, GLIDE } from './math.js';

/** Longest delay line, in seconds. */
export const MAX_DELAY = 4.5;

/** Time constant in seconds with which stop-all pulls the echoes away. */
export const SILENCE_GLIDE = 0.005;

/** Seconds of the equal-gain crossfade between a side's two shapers, or between its limited and unlimited paths. */
export const CROSSFADE = 0.008;

/** Seconds a shaper given a new curve stays silent before it crossfades in. */
export const SHAPER_SETTLE = 0.006;

/**
 * Seconds a change of curve takes, in which a further change must wait: after it, a graph whose
 * `pending` is true wants another `retune` (the page's timer, or the next control change).
 */
export const CURVE_SWAP = SHAPER_SETTLE + CROSSFADE;

/**
 * Latency of the graph's building blocks, in seconds: `shaper` is what a side's oversampled
 * shaper adds to each pass, `limiter` what its limiter adds (it looks ahead), `loop` what a
 * browser adds to each pass round a feedback cycle. The delay lines are shortened by these,
 * and the sends delayed by `loop`, so that every echo lands at a multiple of the delay time.
 * These defaults are Chromium's; `measureLatency` finds the running browser's own.
 */
export function defaultLatency(rate) {
  return { shaper: 192 / rate, limiter: Math.floor(0.006 * rate) / rate, loop: 128 / rate };
}

function argMax(d) {
  let k = 0;
  for (let i = 1; i < d.length; i++) if (Math.abs(d[i]) > Math.abs(d[k])) k = i;
  return d[k] ? k : undefined;
}

function peaksOf(d, floor) {
  const at = [];
  for (let i = 1; i < d.length - 1; i++) {
    const v = Math.abs(d[i]);
    if (v > floor && v >= Math.abs(d[i - 1]) && v > Math.abs(d[i + 1])) at.push(i);
  }
  return at;
}

/**
 * Measures the latencies of defaultLatency at a sample rate by rendering an impulse offline
 * through a side's shaper, its limiter, and round a one-delay feedback cycle. Resolves to null
 * when the browser cannot render offline or the result makes no sense.
 */
export async function measureLatency(rate) {
  try {
    const n = 4096;
    const ctx = new OfflineAudioContext(3, n, rate);
    const imp = ctx.createBuffer(1, n, rate);
    imp.getChannelData(0)[0] = 0.5;
    const src = ctx.createBufferSource();
    src.buffer = imp;
    const merge = ctx.createChannelMerger(3);
    const shaper = ctx.createWaveShaper();
    shaper.curve = satCurve('tape', 0, false);
    shaper.oversample = '4x';
    src.connect(shaper).connect(merge, 0, 0);
    src.connect(limiter(ctx, 0, 1, 0.002, 0.18)).connect(merge, 0, 1);
    const d = ctx.createDelay(1);
    d.delayTime.value = 512 / rate;
    const back = gain(ctx, 0.5);
    src.connect(d).connect(back).connect(d);
    d.connect(merge, 0, 2);
    merge.connect(ctx.destination);
    src.start(0);
    const out = await ctx.startRendering();
    const sh = argMax(out.getChannelData(0));
    const lim = argMax(out.getChannelData(1));
    const round = peaksOf(out.getChannelData(2), 0.05);
    if (sh === undefined || lim === undefined || round.length < 2 || round[0] !== 512) return null;
    const loop = round[1] - round[0] - 512;
    if (sh > 2048 || lim > 2048 || loop < 0 || loop > 1024) return null;
    return { shaper: sh / rate, limiter: lim / rate, loop: loop / rate };
  } catch {
    return null;
  }
}

function shaperFrom(ctx, fn) {
  const n = 1025;
  const c = new Float32Array(n);
  for (let i = 0; i < n; i++) c[i] = fn(-1 + (2 * i) / (n - 1));
  const s = ctx.createWaveShaper();
  s.curve = c;
  return s;
}

const gain = (ctx, v) => {
  const g = ctx.createGain();
  g.gain.value = v;
  return g;
};

function limiter(ctx, threshold, ratio, attack, release) {
  const c = ctx.createDynamicsCompressor();
  c.knee.value = 0;
  c.threshold.value = threshold;
  c.ratio.value = ratio;
  c.attack.value = attack;
  c.release.value = release;
  return c;
}

const AGC = sideLimiter(true);

/**
 * One side: delay line, high cut and low cut, two shapers each with its crossfade gain and the
 * pre gain for its own curve (a new curve goes into the silent one, which then crossfades in),
 * summed in `pre`; then the limiter path (the limiter and its make-up) and the unlimited path
 * side by side, crossfaded by Auto gain, into `makeup`, the side's output.
 */
function side(ctx, wobble) {
  const s = {
    delay: ctx.createDelay(MAX_DELAY),
    hp: ctx.createBiquadFilter(),
    lp: ctx.createBiquadFilter(),
    shapers: [ctx.createWaveShaper(), ctx.createWaveShaper()],
    blend: [gain(ctx, 1), gain(ctx, 0)],
    pres: [gain(ctx, 1), gain(ctx, 1)],
    pre: gain(ctx, 1),
    lim: limiter(ctx, AGC.threshold, AGC.ratio, 0.002, 0.18),
    limited: gain(ctx, 0),
    direct: gain(ctx, 1),
    makeup: gain(ctx, 1),
    scope: ctx.createAnalyser(),
    slow: gain(ctx, 0),
    fast: gain(ctx, 0),
  };
  s.hp.type = 'highpass';
  s.lp.type = 'lowpass';
  s.scope.fftSize = 1024;
  s.delay.connect(s.hp).connect(s.lp);
  for (const [i, sh] of s.shapers.entries()) {
    sh.oversample = '4x';
    s.lp.connect(sh).connect(s.blend[i]).connect(s.pres[i]).connect(s.pre);
  }
  // The limiter runs all the time, heard only with Auto gain, so that switching it on finds it
  // settled; its compressor's own make-up is divided out in `limited`.
  s.pre.connect(s.direct).connect(s.makeup);
  s.pre.connect(s.lim).connect(s.limited).connect(s.makeup);
  s.makeup.connect(s.scope);
  for (const [hz, depth] of [[wobble[0], s.slow], [wobble[1], s.fast]]) {
    const o = ctx.createOscillator();
    o.frequency.value = hz;
    o.connect(depth).connect(s.delay.delayTime);
    o.start();
  }
  return s;
}

/**
 * Builds the whole node set on `ctx`, ending in `dest` (the context's output by default).
 * Sound goes into `input`; nothing sounds until the first `retune`.
 */
export function buildGraph(ctx, dest, latency) {
  const out = dest || ctx.destination;
  const g = { ctx, curveKey: null, slope: 1, held: false, stopped: false, last: new Map(), ramps: new Map(), agc: false, shaper: 0, pending: false };
  g.latency = latency || defaultLatency(ctx.sampleRate);
  g.input = ctx.createGain();
  g.input.channelCount = 2;
  g.input.channelCountMode = 'explicit';
  g.input.channelInterpretation = 'speakers';
  const split = ctx.createChannelSplitter(2);
  g.input.connect(split);
  g.inLL = gain(ctx, 1);
  g.inRL = gain(ctx, 0);
  g.inRR = gain(ctx, 1);
  g.sendL = gain(ctx, 1);
  g.sendR = gain(ctx, 1);
  split.connect(g.inLL, 0);
  split.connect(g.inRL, 1);
  split.connect(g.inRR, 1);
  g.inLL.connect(g.sendL);
  g.inRL.connect(g.sendL);
  g.inRR.connect(g.sendR);

  g.L = side(ctx, [0.61, 3.7]);
  g.R = side(ctx, [0.53, 4.1]);
  // The sends come in later by what a pass round the feedback cycle costs, like the echoes.
  for (const [send, s] of [[g.sendL, g.L], [g.sendR, g.R]]) {
    s.lead = ctx.createDelay(1);
    s.lead.delayTime.value = g.latency.loop;
    send.connect(s.lead).connect(s.delay);
  }

  g.fbLL = gain(ctx, 0);
  g.fbLR = gain(ctx, 0);
  g.fbRR = gain(ctx, 0);
  g.fbRL = gain(ctx, 0);
  g.L.makeup.connect(g.fbLL).connect(g.L.delay);
  g.L.makeup.connect(g.fbLR).connect(g.R.delay);
  g.R.makeup.connect(g.fbRR).connect(g.R.delay);
  g.R.makeup.connect(g.fbRL).connect(g.L.delay);

  const merge = ctx.createChannelMerger(2);
  g.outLL = gain(ctx, 1);
  g.outLR = gain(ctx, 0);
  g.outRR = gain(ctx, 1);
  g.outRL = gain(ctx, 0);
  g.L.makeup.connect(g.outLL).connect(merge, 0, 0);
  g.R.makeup.connect(g.outRL).connect(merge, 0, 0);
  g.L.makeup.connect(g.outLR).connect(merge, 0, 1);
  g.R.makeup.connect(g.outRR).connect(merge, 0, 1);

  // Ducking: the input's smoothed level, mapped to 0..-1 and scaled by the amount, is added
  // to the echoes' gain of 1.
  g.duck = gain(ctx, 1);
  g.duckAmount = gain(ctx, 0);
  const detector = ctx.createBiquadFilter();
  detector.type = 'lowpass';
  detector.frequency.value = 5;
  detector.Q.value = 0.5;
  g.input.connect(shaperFrom(ctx, Math.abs)).connect(detector)
    .connect(shaperFrom(ctx, (x) => -Math.min(1, Math.max(0, x) * 7))).connect(g.duckAmount).connect(g.duck.gain);

  g.wet = gain(ctx, 0);
  g.dry = gain(ctx, 1);
  g.master = gain(ctx, 0.9);
  merge.connect(g.duck).connect(g.wet).connect(g.master);
  g.input.connect(g.dry).connect(g.master);

  // The output limiter only limits: its compressor's own make-up is divided out after it.
  g.limiter = limiter(ctx, -1, 20, 0.001, 0.1);
  const trim = gain(ctx, 1 / compressorMakeup(-1, 20));
  g.master.connect(g.limiter).connect(trim).connect(out);

  const meters = ctx.createChannelSplitter(2);
  g.master.connect(meters);
  g.meterL = ctx.createAnalyser();
  g.meterR = ctx.createAnalyser();
  g.meterL.fftSize = 512;
  g.meterR.fftSize = 512;
  meters.connect(g.meterL, 0);
  meters.connect(g.meterR, 1);

  return g;
}

/** Takes measured latencies (see measureLatency); the next `retune` moves the delay lines. */
export function useLatency(g, latency) {
  if (!latency) return;
  g.latency = latency;
  for (const s of [g.L, g.R]) {
    g.last.delete(s.delay.delayTime);
    g.last.delete(s.lead.delayTime);
  }
}

/** The parameters stop-all pulls to zero; they stay there while the echoes are held. */
const holdable = (g) => [g.wet.gain, g.fbLL.gain, g.fbLR.gain, g.fbRR.gain, g.fbRL.gain, g.sendL.gain, g.sendR.gain];

/**
 * A parameter's value at `now` from the last move scheduled on it (kept in `g.ramps`): a
 * straight line (`t1` its end) or a glide (`tc` its time constant).
 */
function valueAt(g, param, now) {
  const r = g.ramps.get(param);
  if (!r) return param.value;
  if (r.tc) return r.v1 + (r.v0 - r.v1) * Math.exp(-(now - r.t0) / r.tc);
  if (now <= r.t0) return r.v0;
  return now >= r.t1 ? r.v1 : r.v0 + ((r.v1 - r.v0) * (now - r.t0)) / (r.t1 - r.t0);
}

/**
 * Glides a parameter towards `v` from now with time constant `tc`, from its value now set
 * explicitly (a straight line still running would otherwise end later, at its own value).
 */
function glideTo(g, param, v, now, tc) {
  const from = valueAt(g, param, now);
  param.cancelScheduledValues(now);
  param.setValueAtTime(from, now);
  param.setTargetAtTime(v, now, tc);
  g.ramps.set(param, { v0: from, v1: v, t0: now, tc });
}

/**
 * Holds a parameter at its value now for `wait` seconds, then moves it in a straight line to `v`
 * over `dur`. The start is set explicitly: the browser's own hold of a running ramp may start
 * the new one elsewhere.
 */
function ramp(g, param, v, now, dur, wait = 0) {
  const from = valueAt(g, param, now);
  param.cancelScheduledValues(now);
  param.setValueAtTime(from, now);
  if (wait > 0) param.setValueAtTime(from, now + wait);
  if (dur > 0) param.linearRampToValueAtTime(v, now + wait + dur);
  g.ramps.set(param, { v0: from, v1: v, t0: now + wait, t1: now + wait + dur });
}

/**
 * Puts a new curve with its pre gain `pre` into a silent shaper and crossfades to it after
 * `wait`: a shaper given a new curve starts its oversampling afresh, and sounds wrong for a few
 * milliseconds. The silent shaper is the one not heard, or the one just given a curve and still
 * waiting; while a crossfade runs neither is silent, and the curve is left for later (false).
 * The first curve goes into both at once.
 */
function newCurve(g, c, pre, now, dur, wait) {
  const set = (s, i) => {
    s.shapers[i].curve = c;
    const p = s.pres[i].gain;
    p.cancelScheduledValues(now);
    p.setValueAtTime(pre, now);
    g.ramps.set(p, { v0: pre, v1: pre, t0: now, t1: now });
    g.last.set(p, pre);
  };
  if (g.curveKey === null) {
    for (const s of [g.L, g.R]) for (const i of [0, 1]) set(s, i);
    return true;
  }
  const heard = g.ramps.get(g.L.blend[g.shaper].gain);
  const other = g.ramps.get(g.L.blend[1 - g.shaper].gain);
  let next;
  if (heard && now <= heard.t0 && heard.v0 === 0) next = g.shaper;
  else if (!other || (now >= other.t1 && other.v1 === 0)) next = 1 - g.shaper;
  else return false;
  for (const s of [g.L, g.R]) {
    set(s, next);
    ramp(g, s.blend[next].gain, 1, now, dur, wait);
    ramp(g, s.blend[1 - next].gain, 0, now, dur, wait);
  }
  g.shaper = next;
  return true;
}

/**
 * Retunes the graph to a page state: every level glides towards its new value from now, the
 * delay times move in straight lines over GLIDE.delay, and a new curve or a switch of Auto gain
 * crossfades; `instant` makes all of it a millisecond. Only changed values are scheduled; the
 * shaper curve is rebuilt only when type, Heat or on/off changed, and when that comes while the
 * last new curve is still crossfading in, it waits: `g.pending` then asks for another retune
 * after CURVE_SWAP.
 */
export function retune(g, st, instant) {
  const now = g.ctx.currentTime;
  const key = curveKey(st);
  const fade = instant ? GLIDE.instant : CROSSFADE;
  const wait = instant ? 0 : SHAPER_SETTLE;
  let curved = false;
  if (key !== g.curveKey) {
    const c = satCurve(st.satType, st.drive, st.sat);
    const slope = curveSlope(c);
    curved = newCurve(g, c, preGain(slope, st.drive, st.sat, st.crazy || 0), now, fade, wait);
    if (curved) {
      g.slope = slope;
      g.curveKey = key;
    }
  }
  g.pending = key !== g.curveKey;
  const t = tuning(st, g.slope, g.ctx.sampleRate, g.stopped);
  const tc = instant ? GLIDE.instant : GLIDE.gain;
  const held = g.held ? new Set(holdable(g)) : null;
  const glide = (param, v, k = tc) => {
    if (held && held.has(param)) return;
    if (g.last.get(param) === v) return;
    g.last.set(param, v);
    // The wet make-up for a new curve's slope moves in step with the crossfade to that curve.
    if (curved && param === g.wet.gain) ramp(g, param, v, now, fade, wait);
    else glideTo(g, param, v, now, k);
  };

  // A round trip of ping-pong is two passes: each carries half of what the cycle costs.
  const share = st.mode === 'normal' ? g.latency.loop : g.latency.loop / 2;
  if (!!st.agc !== g.agc) {
    g.agc = !!st.agc;
    for (const s of [g.L, g.R]) {
      ramp(g, s.direct.gain, g.agc ? 0 : 1, now, fade);
      ramp(g, s.limited.gain, g.agc ? 1 / compressorMakeup(AGC.threshold, AGC.ratio) : 0, now, fade);
    }
  }
  const chain = g.latency.shaper + (g.agc ? g.latency.limiter : 0);
  const delay = Math.max(0, t.delay - chain - share);
  // A delay time moves in a straight line: chromium renders a setTargetAtTime glide of a delay
  // time inside a feedback cycle as a sawtooth that starts over every render quantum, a crackle.
  const slow = instant ? GLIDE.instant : GLIDE.delay;
  const move = (param, v) => {
    if (g.last.get(param) === v) return;
    g.last.set(param, v);
    ramp(g, param, v, now, slow);
  };
  for (const s of [g.L, g.R]) {
    move(s.delay.delayTime, delay);
    move(s.lead.delayTime, share);
    glide(s.hp.frequency, t.hp);
    glide(s.hp.Q, t.hpQ);
    glide(s.lp.frequency, t.lp);
    glide(s.lp.Q, t.lpQ);
    glide(s.pres[g.shaper].gain, t.pre);
    glide(s.slow.gain, t.wobble.slow);
    glide(s.fast.gain, t.wobble.fast);
  }
  glide(g.inLL.gain, t.input.ll);
  glide(g.inRL.gain, t.input.rl);
  glide(g.inRR.gain, t.input.rr);
  glide(g.sendL.gain, 1);
  glide(g.sendR.gain, 1);
  glide(g.fbLL.gain, t.fb.ll);
  glide(g.fbLR.gain, t.fb.lr);
  glide(g.fbRR.gain, t.fb.rr);
  glide(g.fbRL.gain, t.fb.rl);
  glide(g.outLL.gain, t.out.ll);
  glide(g.outLR.gain, t.out.lr);
  glide(g.outRR.gain, t.out.rr);
  glide(g.outRL.gain, t.out.rl);
  glide(g.dry.gain, t.dry);
  glide(g.wet.gain, t.wet);
  glide(g.duckAmount.gain, t.duck);
}

/**
 * Stop-all: pulls the wet level, the four feedback paths and both sends to zero and holds
 * them there (retuning leaves them alone) until `releaseEchoes`.
 */
export function silenceEchoes(g) {
  const now = g.ctx.currentTime;
  for (const p of holdable(g)) {
    glideTo(g, p, 0, now, SILENCE_GLIDE);
    g.last.delete(p);
  }
  g.held = true;
}

/** Ends the hold of stop-all; the next `retune` brings the held levels back. */
export function releaseEchoes(g) {
  g.held = false;
}

function peakOf(a) {
  let p = 0;
  for (let i = 0; i < a.length; i++) {
    const v = Math.abs(a[i]);
    if (v > p) p = v;
  }
  return p;
}

/**
 * Reads the graph's live data into a meter-shaped object: `l`, `r` the output peaks of the
 * last 512 samples, `gr` the deeper of the two side limiters' reductions (0 without Auto gain),
 * and with `scope` the last 1024 samples of each echo path in `wl`, `wr` (else empty).
 */
export function readLive(g, m, scope) {
  if (!g.buf) g.buf = { out: new Float32Array(512), wl: new Float32Array(1024), wr: new Float32Array(1024) };
  g.meterL.getFloatTimeDomainData(g.buf.out);
  m.l = peakOf(g.buf.out);
  g.meterR.getFloatTimeDomainData(g.buf.out);
  m.r = peakOf(g.buf.out);
  m.gr = g.agc ? Math.min(0, g.L.lim.reduction, g.R.lim.reduction) : 0;
  if (scope) {
    g.L.scope.getFloatTimeDomainData(g.buf.wl);
    g.R.scope.getFloatTimeDomainData(g.buf.wr);
    m.wl = g.buf.wl;
    m.wr = g.buf.wr;
  } else {
    m.wl = [];
    m.wr = [];
  }
  return m;
}
