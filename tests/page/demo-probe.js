// Loaded as a module in chromium next to the page's own source modules (see openModules in
// harness.mjs): renders the demo graph and the demo loop on an OfflineAudioContext and measures
// the result in place, so only small numbers travel back to the tests.
import { buildGraph, retune, silenceEchoes, releaseEchoes, readLive, measureLatency, CURVE_SWAP } from '/js/demo/graph.js';
import { DemoLoop } from '/js/demo/loop.js';
import { DEF } from '/js/state.js';

const RATE = 48000;
// A fresh compressor starts fully reducing and opens over its first 150 ms or so: every render
// of the graph runs this long before the test's time 0, which the measures below skip too.
const PREROLL = 0.25;
let last = null;
let origin = 0;

/** Test signals of `seconds` length, two channels, into an AudioBuffer. */
function signal(ctx, seconds, parts) {
  const n = Math.round(seconds * RATE);
  const buf = ctx.createBuffer(2, n, RATE);
  for (const p of parts || []) {
    const chans = p.channel === undefined ? [0, 1] : [p.channel];
    for (const c of chans) {
      const d = buf.getChannelData(c);
      const i0 = Math.round((origin + p.at) * RATE);
      if (p.kind === 'impulse') d[i0] += p.amp;
      else {
        const i1 = Math.min(n, i0 + Math.round(p.dur * RATE));
        for (let i = i0; i < i1; i++) d[i] += p.amp * Math.sin((2 * Math.PI * p.freq * (i - i0)) / RATE);
      }
    }
  }
  return buf;
}

/**
 * Renders the graph tuned to the page defaults overlaid with `state`, fed with `input` parts;
 * `events` ({ at, state | silence | release | stopped | read }) run at those times on the audio
 * clock (`stopped` as the page sets it on Stop and Play).
 * Returns whatever the `read` events read (the graph's live data at that time).
 */
export async function render({ state, seconds, input, events }) {
  origin = PREROLL;
  const total = seconds + PREROLL;
  const ctx = new OfflineAudioContext(2, Math.round(total * RATE), RATE);
  const g = buildGraph(ctx, ctx.destination, await measureLatency(RATE));
  const st = { ...DEF, ...state };
  retune(g, st, true);
  const src = ctx.createBufferSource();
  src.buffer = signal(ctx, total, input);
  src.connect(g.input);
  src.start(0);
  const reads = [];
  for (const e of events || []) {
    ctx.suspend(PREROLL + e.at).then(() => {
      if (e.silence) silenceEchoes(g);
      if (e.release) releaseEchoes(g);
      if (e.state) Object.assign(st, e.state);
      if (e.stopped !== undefined) g.stopped = e.stopped;
      if (e.state || e.release || e.stopped !== undefined) retune(g, st, false);
      // The page retunes again after a curve change that had to wait; so does this, at the same delay.
      const again = (t) => t < total && ctx.suspend(t).then(() => {
        retune(g, st, false);
        if (g.pending) again(t + CURVE_SWAP);
        ctx.resume();
      }, () => again(t + 128 / RATE));
      if (g.pending) again(PREROLL + e.at + CURVE_SWAP);
      if (e.read) {
        const m = readLive(g, {}, true);
        reads.push({ at: e.at, l: m.l, r: m.r, gr: m.gr, wl: Math.max(...m.wl.map(Math.abs)), wr: Math.max(...m.wr.map(Math.abs)) });
      }
      ctx.resume();
    });
  }
  const out = await ctx.startRendering();
  last = { L: out.getChannelData(0), R: out.getChannelData(1) };
  return reads;
}

/**
 * Renders the demo loop alone for `seconds`, its timer emulated by ticks every 25 ms of audio
 * time; `tempo` is a list of { at, bpm } (the first at 0).
 */
export async function renderLoop({ seconds, tempo }) {
  origin = 0;
  const ctx = new OfflineAudioContext(1, Math.round(seconds * RATE), RATE);
  let bpm = tempo[0].bpm;
  const loop = new DemoLoop(ctx, ctx.destination, () => bpm);
  loop.start(0);
  for (let t = 0.025; t < seconds; t += 0.025) {
    const at = t;
    ctx.suspend(at).then(() => {
      for (const c of tempo) if (Math.abs(c.at - at) < 1e-6) bpm = c.bpm;
      loop.tick(ctx.currentTime);
      ctx.resume();
    });
  }
  const out = await ctx.startRendering();
  last = { L: out.getChannelData(0), R: out.getChannelData(0) };
}

const ch = (c) => (c === 'R' ? last.R : last.L);
const span = (t0, t1) => [Math.max(0, Math.round((origin + t0) * RATE)), Math.min(last.L.length, Math.round((origin + t1) * RATE))];

/** RMS of one channel of the last render between two times. */
export function rms(c, t0, t1) {
  const d = ch(c);
  const [a, b] = span(t0, t1);
  let s = 0;
  for (let i = a; i < b; i++) s += d[i] * d[i];
  return Math.sqrt(s / Math.max(1, b - a));
}

/** Largest magnitude of one channel between two times. */
export function peak(c, t0, t1) {
  const d = ch(c);
  const [a, b] = span(t0, t1);
  let p = 0;
  for (let i = a; i < b; i++) p = Math.max(p, Math.abs(d[i]));
  return p;
}

/** Time of the largest magnitude between two times. */
export function peakTime(c, t0, t1) {
  const d = ch(c);
  const [a, b] = span(t0, t1);
  let k = a;
  for (let i = a; i < b; i++) if (Math.abs(d[i]) > Math.abs(d[k])) k = i;
  return k / RATE - origin;
}

/** Largest difference between neighbouring samples between two times. */
export function maxJump(c, t0, t1) {
  const d = ch(c);
  const [a, b] = span(t0, t1);
  let j = 0;
  for (let i = Math.max(1, a); i < b; i++) j = Math.max(j, Math.abs(d[i] - d[i - 1]));
  return j;
}

/** True when every sample of the last render is finite. */
export function finite() {
  if (!last) return false;
  return last.L.every(Number.isFinite) && last.R.every(Number.isFinite);
}

/**
 * Pitch in Hz between two times, from the first strong peak of the autocorrelation (50 Hz to
 * 2 kHz); 0 when nothing periodic is there (peak under 0.5 of the energy).
 */
export function pitch(c, t0, t1) {
  const d = ch(c);
  const [a, b] = span(t0, t1);
  const e0 = (lag) => {
    let s = 0;
    for (let i = a; i + lag < b; i++) s += d[i] * d[i + lag];
    return s;
  };
  const energy = e0(0);
  if (!(energy > 0)) return 0;
  let best = 0;
  let bestLag = 0;
  for (let lag = Math.floor(RATE / 2000); lag <= Math.ceil(RATE / 50); lag++) {
    const r = e0(lag) / energy;
    if (r > best + 1e-9) {
      best = r;
      bestLag = lag;
    }
  }
  if (best < 0.5) return 0;
  // Refine by a parabola through the peak and its neighbours.
  const y0 = e0(bestLag - 1);
  const y1 = e0(bestLag);
  const y2 = e0(bestLag + 1);
  const shift = (y0 - y2) / (2 * (y0 - 2 * y1 + y2) || 1);
  return RATE / (bestLag + shift);
}

/** RMS of the first difference of one channel between two times: the RMS with highs emphasised. */
export function rmsDiff(c, t0, t1) {
  const d = ch(c);
  const [a, b] = span(t0, t1);
  let s = 0;
  for (let i = Math.max(1, a); i < b; i++) s += (d[i] - d[i - 1]) ** 2;
  return Math.sqrt(s / Math.max(1, b - a));
}
