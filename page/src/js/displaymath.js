// What the displays show, as pure arithmetic: the echo list and readouts, the echo map's span,
// grid and meter fills, the echo-limit bar, the filter response, and the OSD texts. No DOM.
import { clamp } from './knobmath.js';
import { fmtMs } from './format.js';

/** Feedback as drawn (and as the demo audio runs it): without saturation or Auto gain held at 0.97. */
export function effectiveFb(P) {
  const fb = Number(P.fb) || 0;
  return P.sat || P.agc ? fb : Math.min(fb, 0.97);
}

/** The tone factor: darker and thinner filter settings shorten the drawn tail. */
export function toneFactor(hp, lp) {
  const lpN = Math.log(lp / 400) / Math.log(45);
  const hpN = Math.log(hp / 20) / Math.log(100);
  return (0.8 + 0.2 * lpN) * (1 - 0.12 * hpN);
}

/**
 * The repeats the state produces, at most 64: { t (s), a (0..1), side "L", "R" or "LR" }.
 * Ping-pong alternates L and R, and only the hop back from the right costs feedback.
 */
export function echoList(P) {
  const fb = effectiveFb(P);
  const tone = toneFactor(P.hp, P.lp);
  const pp = P.mode !== 'normal';
  const out = [];
  let a = 1;
  for (let n = 1; n <= 64; n++) {
    if (!(a >= 0.004)) break;
    out.push({ t: (n * P.time) / 1000, a: Math.min(a, 1), side: pp ? (n % 2 ? 'L' : 'R') : 'LR' });
    const g = pp ? (n % 2 ? 1 : fb * fb) : fb;
    a = a * g * tone;
    if (P.sat) a = Math.min(a, 1);
  }
  return out;
}

/** The readout line: { mode, time, repeats, tail }. */
export function readouts(P, echoes = echoList(P)) {
  const time = (P.sync && P.div ? P.div + ' · ' : '') + fmtMs(P.time);
  const mode = P.mode === 'normal' ? 'NORMAL' : 'PING-PONG';
  if (effectiveFb(P) >= 0.99) return { mode, time, repeats: '∞', tail: 'endless' };
  const last = echoes.length ? echoes[echoes.length - 1].t : 0;
  return { mode, time, repeats: String(echoes.length), tail: last.toFixed(1) + ' s' };
}

/** Seconds the echo map spans: 2 to 12, the tail with a little room, never past 16 delays. */
export function mapSpan(echoes, timeMs) {
  const last = echoes.length ? echoes[echoes.length - 1].t * 1.08 : 1.08;
  return Math.max(2, Math.min(12, last, (timeMs / 1000) * 16));
}

/** Seconds between the echo map's grid lines: a beat while synced, else 1 s past a 6-s span, else 0.25 s. */
export function gridStep(P, span) {
  if (P.sync) return 60 / (Number(P.bpm) > 0 ? P.bpm : 120);
  return span > 6 ? 1 : 0.25;
}

/**
 * Whether the scope of a meter reading shows silence: at least one trace, and every sample of
 * both exactly 0. The native side sends such a reading once, not again and again while nothing
 * sounds, so it is kept on screen however old it is.
 */
export function silentScope(wl, wr) {
  const silent = (a) => (Array.isArray(a) || ArrayBuffer.isView(a)) && a.every((s) => s === 0);
  return silent(wl) && silent(wr) && wl.length + wr.length > 0;
}

/** Fill fraction of an output meter from a linear peak: -48 dB empty, 0 dB full. */
export function meterFill(peak) {
  const db = 20 * Math.log10((Number(peak) || 0) + 0.000001);
  return { fill: clamp((db + 48) / 48, 0, 1), hot: db > -1 };
}

/** The echo-limit bar and text from a reduction in dB (zero or negative). */
export function echoLimit(gr) {
  const r = Number.isFinite(gr) ? gr : 0;
  return { fraction: clamp(-r / 18, 0, 1), text: (r < -0.05 ? r.toFixed(1) : '0.0') + ' dB' };
}

/** Q of the high cut and of the low cut at a resonance in dB. */
export function filterQs(res) {
  return { lpQ: 10 ** (res / 20), hpQ: 10 ** ((0.6 * res) / 20) };
}

const section = (r, q) => 1 / Math.sqrt((1 - r * r) ** 2 + (r / q) ** 2);

/** Level in dB of the loop filters at frequency f. */
export function filterLevel(f, hp, lp, res) {
  const { lpQ, hpQ } = filterQs(res);
  return 20 * Math.log10(section(f / lp, lpQ) * section(hp / f, hpQ));
}

/** y of a level on a filter canvas of height H: 0 dB at 18 % of the height, -30 dB at 96 %. */
export function filterY(db, H) {
  return 0.18 * H + (-db / 30) * 0.78 * H;
}

/** Status label of the OSD row: the stop flash, play, a blinking pause under Bypass, or stop. */
export function osdStatus({ now, panicUntil, running, bypass }) {
  if (now < panicUntil) return { text: '■ CLEAR' };
  if (running) return { text: '▶ PLAY' };
  if (bypass) return { text: ' PAUSE', blink: '▮▮', blinkOn: Math.floor(now / 500) % 2 === 0 };
  return { text: '■ STOP' };
}

/** The OSD counter: "SP  h:mm:ss" of whole seconds, never below 0. */
export function osdCounter(seconds) {
  const t = Math.max(0, Math.floor(Number.isFinite(seconds) ? seconds : 0));
  const two = (n) => String(n).padStart(2, '0');
  return 'SP  ' + Math.floor(t / 3600) + ':' + two(Math.floor(t / 60) % 60) + ':' + two(t % 60);
}
