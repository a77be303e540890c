// The numbers behind the browser demo: saturation curves, the gains that follow the page state,
// and the demo loop's pattern and timing. Pure functions: no DOM, no audio context.

/** Points of each side's saturation curve, over x from -1 to 1. */
export const CURVE_POINTS = 2048;

/**
 * Glide times in seconds: every gain's time constant, how long a delay time takes to move in a
 * straight line to a new value, and an instant update.
 */
export const GLIDE = Object.freeze({ gain: 0.03, delay: 0.25, instant: 0.001 });

/** Feedback cap when neither saturation nor Auto gain bounds the loop. */
export const FEEDBACK_CAP = 0.97;

/**
 * Feedback held to after Stop while no sound comes in (unless Go Crazy is up), as the plug-in
 * does when the host's transport stops: even a loop above 1 then dies away.
 */
export const STOP_FEEDBACK = 0.85;

const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));

/**
 * One side's saturation curve for a type ("tape", "tube", "fuzz"), Heat (0..1) and on/off,
 * normalised so that its largest magnitude is 1 (an all-zero curve is left as it is).
 */
export function satCurve(type, heat, on) {
  const c = new Float32Array(CURVE_POINTS);
  const k = 1 + heat * 14;
  for (let i = 0; i < CURVE_POINTS; i++) {
    const x = -1 + (2 * i) / (CURVE_POINTS - 1);
    let y;
    if (!on) y = x;
    else if (type === 'tube') y = x >= 0 ? Math.tanh(k * x) : Math.tanh(0.55 * k * x) * 0.85 + 0.02 * heat * x * x;
    else if (type === 'fuzz') {
      const a = Math.abs(1.6 * k * x);
      y = clamp(Math.sign(x) * (1 - Math.exp(-a)), -0.8, 0.8) / 0.8;
    } else y = Math.tanh(k * x);
    c[i] = y;
  }
  let peak = 0;
  for (const y of c) peak = Math.max(peak, Math.abs(y));
  if (peak > 0) for (let i = 0; i < CURVE_POINTS; i++) c[i] /= peak;
  return c;
}

/** A curve's gain around zero (its slope across the two middle points), at least 1. */
export function curveSlope(c) {
  const mid = c.length / 2;
  return Math.max(1, (c[mid] - c[mid - 1]) / (2 / (c.length - 1)));
}

/**
 * Gain in front of the shaper: at Go Crazy 0 it cancels the curve's slope (1 / slope), at 1 it
 * is the "wild" gain that drives the curve hard; geometric in between.
 */
export function preGain(slope, heat, sat, crazy) {
  const safe = 1 / slope;
  const wild = sat ? 1 / (1 + heat * 0.35) : 1;
  return safe * Math.pow(wild / safe, crazy);
}

/**
 * Feedback the loop runs at: unless saturation or Auto gain is on, held so that the loop's
 * gain at the filters' resonant peak (`peak`, see loopPeak) stays at 0.97.
 */
export function effectiveFeedback(fb, sat, agc, peak = 1) {
  return sat || agc ? fb : Math.min(fb, FEEDBACK_CAP / Math.max(1, peak));
}

/**
 * Magnitude at `hz` of a Web Audio low-pass or high-pass biquad (cut-off `f0`, Q in dB, as the
 * browser reads it for these types) at sample rate `rate`.
 */
export function biquadGain(type, f0, qDb, hz, rate) {
  const w0 = (2 * Math.PI * Math.min(f0, rate / 2)) / rate;
  const cos = Math.cos(w0);
  const alpha = Math.sin(w0) / (2 * Math.pow(10, qDb / 20));
  const lp = type === 'lowpass';
  const b0 = lp ? (1 - cos) / 2 : (1 + cos) / 2;
  const b1 = lp ? 1 - cos : -(1 + cos);
  const a0 = 1 + alpha;
  const a1 = -2 * cos;
  const a2 = 1 - alpha;
  const w = (2 * Math.PI * hz) / rate;
  const c1 = Math.cos(w);
  const s1 = Math.sin(w);
  const c2 = Math.cos(2 * w);
  const s2 = Math.sin(2 * w);
  const nr = b0 + b1 * c1 + b0 * c2;
  const ni = -(b1 * s1 + b0 * s2);
  const dr = a0 + a1 * c1 + a2 * c2;
  const di = -(a1 * s1 + a2 * s2);
  return Math.sqrt((nr * nr + ni * ni) / (dr * dr + di * di));
}

let peakMemo = { key: '', value: 1 };

/**
 * The largest gain of one pass through a side's low cut and high cut in series (Q res * 0.6 and
 * res, as `tuning` sets them), at least 1; 1 without resonance. Found on a grid of 96 points an
 * octave from three octaves under the low cut to the Nyquist frequency; the last answer is kept.
 */
export function loopPeak(rate, hp, lp, res) {
  if (!(res > 0)) return 1;
  const key = rate + ':' + hp + ':' + lp + ':' + res;
  if (peakMemo.key === key) return peakMemo.value;
  const step = Math.pow(2, 1 / 96);
  let largest = 1;
  for (let hz = Math.max(1, hp / 8); hz < rate / 2; hz *= step) {
    largest = Math.max(largest, biquadGain('highpass', hp, res * 0.6, hz, rate) * biquadGain('lowpass', lp, res, hz, rate));
  }
  peakMemo = { key, value: largest };
  return largest;
}

/**
 * Dry and wet levels: an equal-power mix, the wet raised by the square root of the curve's
 * slope (at most 2x) to make up for the lowered pre gain, less so as Go Crazy rises.
 */
export function dryWet(mix, slope, crazy, dryKill, bypass) {
  if (bypass) return { dry: 1, wet: 0 };
  const a = (mix * Math.PI) / 2;
  return {
    dry: dryKill ? 0 : Math.cos(a),
    wet: Math.sin(a) * Math.pow(Math.sqrt(Math.min(slope, 4)), 1 - crazy),
  };
}

/** Input routing gains: ping-pong sums both channels into the left side. */
export function inputRouting(pp) {
  return pp ? { ll: 0.5, rl: 0.5, rr: 0 } : { ll: 1, rl: 0, rr: 1 };
}

/** Feedback gains (from side to side): ping-pong hops across, one round trip costing fb². */
export function feedbackGains(pp, fb) {
  return pp ? { ll: 0, lr: 1, rr: 0, rl: fb * fb } : { ll: fb, lr: 0, rr: fb, rl: 0 };
}

/** Output matrix from the two sides to the two channels for Width (0..1) and Pan (-1..1). */
export function outputMatrix(width, pan) {
  const gL = Math.min(1, 1 - pan);
  const gR = Math.min(1, 1 + pan);
  return {
    ll: (gL * (1 + width)) / 2,
    rr: (gR * (1 + width)) / 2,
    lr: (gR * (1 - width)) / 2,
    rl: (gL * (1 - width)) / 2,
  };
}

/** Limiter settings of each side: Auto gain holds the loop under -14 dB, else no limiting. */
export function sideLimiter(agc) {
  return agc ? { threshold: -14, ratio: 20 } : { threshold: 0, ratio: 1 };
}

/**
 * The automatic make-up gain that a Web Audio compressor applies after a hard-knee curve:
 * (1 / the curve's gain at 0 dBFS)^0.6. The demo divides it out, so its limiters only reduce.
 */
export function compressorMakeup(threshold, ratio) {
  const fullRangeDb = threshold * (1 - 1 / ratio);
  return Math.pow(10, (-0.6 * fullRangeDb) / 20);
}

/** Wobble depths in seconds: the slow and the fast oscillators. */
export function wobbleDepths(wob) {
  return { slow: wob * 0.0035, fast: wob * 0.00025 };
}

/** Key of the curve a state asks for, so the curve is rebuilt only when it changes. */
export function curveKey(st) {
  return st.sat ? st.satType + ':' + st.drive : 'off';
}

/**
 * Every level of the demo graph for a page state, in real units; `curve` is left to the caller
 * (see curveKey) and `slope` is that curve's slope; `rate` is the context's sample rate, and
 * `stopped` tells that the demo was stopped and no sound comes in.
 */
export function tuning(st, slope, rate = 48000, stopped = false) {
  const pp = st.mode !== 'normal';
  const crazy = st.crazy || 0;
  let fb = effectiveFeedback(st.fb, st.sat, st.agc, st.sat || st.agc ? 1 : loopPeak(rate, st.hp, st.lp, st.res));
  if (stopped && crazy < 0.01) fb = Math.min(fb, STOP_FEEDBACK);
  return {
    delay: st.time / 1000,
    hp: st.hp,
    hpQ: st.res * 0.6,
    lp: st.lp,
    lpQ: st.res,
    pre: preGain(slope, st.drive, st.sat, crazy),
    input: inputRouting(pp),
    fb: feedbackGains(pp, fb),
    out: outputMatrix(st.width, st.pan || 0),
    ...dryWet(st.mix, slope, crazy, st.dryKill, st.bypass),
    duck: st.duck || 0,
    wobble: wobbleDepths(st.wob),
  };
}

//==============================================================================
// The demo loop

/** Notes of the 16-step pattern (MIDI numbers by step) and the steps with a rim hit. */
export const PATTERN = Object.freeze({ 0: 57, 3: 64, 6: 69, 8: 67, 11: 60, 13: 72 });
export const RIMS = Object.freeze([4, 12]);
export const STEPS = 16;

/** Seconds of one sixteenth-note step at a tempo. */
export function stepSeconds(bpm) {
  return 60 / bpm / 4;
}

/** Frequency in Hz of a MIDI note (69 = 440 Hz). */
export function noteFrequency(m) {
  return 440 * Math.pow(2, (m - 69) / 12);
}

/** Scheduling: the first step's lead, the timer period and how far ahead steps are placed, in seconds. */
export const SCHEDULE = Object.freeze({ lead: 0.06, period: 0.025, ahead: 0.12 });

