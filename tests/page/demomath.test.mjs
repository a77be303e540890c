// The browser demo's pure numbers: saturation curves and their slope, pre gain, wet make-up,
// feedback and output matrices, the demo loop's timing and pitches.
import test from 'node:test';
import assert from 'node:assert/strict';

import {
  CURVE_POINTS, satCurve, curveSlope, preGain, effectiveFeedback, dryWet, feedbackGains, outputMatrix,
  compressorMakeup, loopPeak, tuning, stepSeconds, noteFrequency, PATTERN, RIMS, STEPS,
} from '../../page/src/js/demo/math.js';

const close = (a, b, eps = 1e-9, what = '') => assert.ok(Math.abs(a - b) <= eps, `${what} ${a} is not within ${eps} of ${b}`);
const xAt = (i) => -1 + (2 * i) / (CURVE_POINTS - 1);
const peak = (c) => c.reduce((m, y) => Math.max(m, Math.abs(y)), 0);

test('saturation curves: shape, normalisation and slope around zero', () => {
  const off = satCurve('fuzz', 1, false);
  for (const i of [0, 500, 1023, 1024, 2047]) close(off[i], xAt(i), 1e-6, 'off is the identity at ' + i);

  const tape = satCurve('tape', 0, true);
  for (const i of [0, 300, 1023, 1024, 1800]) close(tape[i], Math.tanh(xAt(i)) / Math.tanh(1), 1e-6, 'tape at Heat 0');

  for (const type of ['tape', 'tube', 'fuzz']) {
    for (const heat of [0, 0.5, 1]) {
      const c = satCurve(type, heat, true);
      assert.equal(c.length, CURVE_POINTS);
      close(peak(c), 1, 1e-6, `${type} ${heat} peak`);
      // Tube's even-order term bends its negative end back up a little; the others only rise.
      if (type !== 'tube') for (let i = 1; i < c.length; i++) assert.ok(c[i] >= c[i - 1] - 1e-7, `${type} ${heat} rises at ${i}`);
    }
  }
  // Tube is gentler below zero; fuzz is clamped flat well before the ends at full Heat.
  const tube = satCurve('tube', 0, true);
  close(tube[0], (-Math.tanh(0.55) * 0.85) / Math.tanh(1), 1e-6, 'tube negative end');
  assert.equal(tube[2047], 1);
  const fuzz = satCurve('fuzz', 1, true);
  assert.equal(fuzz[1400], 1, 'fuzz flat top');
  assert.equal(fuzz[600], -1, 'fuzz flat bottom');

  // Slope: the gain through the middle of the curve, never below 1.
  const slopes = [
    ['tape', 0, true, 1 / Math.tanh(1), 1e-3],
    ['tape', 1, true, 15 / Math.tanh(15), 0.05],
    ['fuzz', 0, true, 1.6 / (1 - Math.exp(-1.6)), 0.01],
    ['tube', 0, true, 1, 0],
    ['tape', 1, false, 1, 1e-6],
  ];
  for (const [type, heat, on, want, eps] of slopes) close(curveSlope(satCurve(type, heat, on)), want, eps, `${type} ${heat} ${on} slope`);
});

test('pre gain and wet make-up follow Go Crazy', () => {
  for (const slope of [1, 1.313, 8, 15]) {
    close(preGain(slope, 0.7, true, 0) * slope, 1, 1e-12, 'Go Crazy 0 cancels the curve gain');
    close(preGain(slope, 0.7, true, 1), 1 / (1 + 0.7 * 0.35), 1e-12, 'Go Crazy 1 is the wild gain');
    close(preGain(slope, 0.7, false, 1), 1, 1e-12, 'wild is 1 with saturation off');
  }
  close(preGain(4, 0, true, 0.5), Math.sqrt(1 / 4), 1e-12, 'geometric in between');

  const s = Math.sin(0.3 * Math.PI);
  const cases = [
    // slope, crazy, wanted wet / sin(mix pi/2)
    [1, 0, 1], [1.313, 0, Math.sqrt(1.313)], [4, 0, 2], [15, 0, 2], [15, 1, 1], [4, 0.5, Math.SQRT2],
  ];
  for (const [slope, crazy, k] of cases) {
    const g = dryWet(0.6, slope, crazy, false, false);
    close(g.wet, s * k, 1e-12, `wet at slope ${slope}, crazy ${crazy}`);
    close(g.dry, Math.cos(0.3 * Math.PI), 1e-12);
    assert.ok(g.wet / s <= 2 + 1e-12, 'make-up at most 2x');
  }
  assert.deepEqual(dryWet(0.6, 15, 0, false, true), { dry: 1, wet: 0 }, 'Bypass');
  assert.equal(dryWet(1, 1, 0, true, false).dry, 0, 'Kill dry');
  close(dryWet(1, 1, 0, true, false).wet, 1, 1e-12);
});

test('feedback: the cap without saturation or Auto gain, and the routings', () => {
  assert.equal(effectiveFeedback(1.05, false, false), 0.97);
  assert.equal(effectiveFeedback(1.05, true, false), 1.05);
  assert.equal(effectiveFeedback(1.05, false, true), 1.05);
  assert.equal(effectiveFeedback(0.5, false, false), 0.5);
  // Resonance: the loop's gain at the filters' peak is held at 0.97; a peak under 1 changes nothing.
  close(effectiveFeedback(0.4, false, false, 5), 0.97 / 5, 1e-12);
  assert.equal(effectiveFeedback(0.4, false, false, 0.5), 0.4);
  assert.equal(effectiveFeedback(0.4, true, false, 5), 0.4);
  close(20 * Math.log10(loopPeak(48000, 120, 6000, 14)), 14, 0.2, 'a 14-dB resonance peaks near 14 dB');
  assert.equal(loopPeak(48000, 120, 6000, 0), 1);
  assert.ok(loopPeak(44100, 1600, 2000, 14) > loopPeak(44100, 120, 6000, 14), 'close cut-offs stack their peaks');
  const st = { mode: 'normal', fb: 1.1, sat: true, agc: false, hp: 120, lp: 6000, res: 0, time: 250, mix: 0.5, width: 1, wob: 0, drive: 0 };
  assert.equal(tuning(st, 1).fb.ll, 1.1);
  assert.equal(tuning(st, 1, 48000, true).fb.ll, 0.85, 'stopped: held at 0.85');
  assert.equal(tuning({ ...st, crazy: 0.5 }, 1, 48000, true).fb.ll, 1.1, 'unless Go Crazy is up');
  assert.deepEqual(feedbackGains(false, 0.5), { ll: 0.5, lr: 0, rr: 0.5, rl: 0 });
  assert.deepEqual(feedbackGains(true, 0.5), { ll: 0, lr: 1, rr: 0, rl: 0.25 });
});

test('output matrix for Width and Pan', () => {
  const cases = [
    // width, pan, ll, rr, lr, rl
    [1, 0, 1, 1, 0, 0],
    [0, 0, 0.5, 0.5, 0.5, 0.5],
    [0.5, 0, 0.75, 0.75, 0.25, 0.25],
    [1, -1, 1, 0, 0, 0],
    [1, 1, 0, 1, 0, 0],
    [0, 0.5, 0.25, 0.5, 0.5, 0.25],
  ];
  for (const [w, pan, ll, rr, lr, rl] of cases) {
    const m = outputMatrix(w, pan);
    for (const [k, want] of Object.entries({ ll, rr, lr, rl })) close(m[k], want, 1e-12, `width ${w} pan ${pan} ${k}`);
  }
});

test('compressor make-up: what a Web Audio compressor adds after its curve', () => {
  close(compressorMakeup(0, 1), 1, 1e-12);
  close(compressorMakeup(-1, 20), 1.0678, 1e-4, 'output limiter');
  close(compressorMakeup(-14, 20), 2.5061, 1e-4, 'Auto gain limiter');
});

test('demo loop: step times and pluck pitches', () => {
  close(stepSeconds(120), 0.125);
  close(stepSeconds(120) * STEPS, 2);
  close(stepSeconds(60), 0.25);
  close(stepSeconds(60) * STEPS, 4);
  const hz = Object.entries(PATTERN).map(([step, m]) => [Number(step), Math.round(noteFrequency(m) * 100) / 100]);
  assert.deepEqual(hz, [[0, 220], [3, 329.63], [6, 440], [8, 392], [11, 261.63], [13, 523.25]]);
  assert.deepEqual(RIMS, [4, 12]);
});
