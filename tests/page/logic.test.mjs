// Pure page logic: value texts, knob mappings, typed values, tempo, tint, skins and gestures.
import test from 'node:test';
import assert from 'node:assert/strict';

import { fmtPercent, fmtMs, fmtHz, fmtMix, fmtPan, fmtDb, fmtCrazy, fmtWidth, fmtDuck } from '../../page/src/js/format.js';
import { toNorm, fromNorm, normOf, parseTyped, arcPath, pointerAngle, dragStep, wheelStep, keyStep } from '../../page/src/js/knobmath.js';
import { KNOB, KNOBS } from '../../page/src/js/knobdefs.js';
import { DEF, KEYS, createState } from '../../page/src/js/state.js';
import { DIVS, syncTime, bpmFromField, TapTempo } from '../../page/src/js/tempo.js';
import { tintColours, tintFromDrag, tintFromWheel, tintFromStore } from '../../page/src/js/tint.js';
import { SKINS, skinByKey, skinByIndex, skinIndex } from '../../page/src/js/skins.js';
import { echoDragTime, echoWheelTime, freqAt, xOfFreq, limitLowCut, limitHighCut, nearestDot } from '../../page/src/js/surfacemath.js';
import { load, save } from '../../page/src/js/storage.js';

const close = (a, b, eps = 1e-9) => assert.ok(Math.abs(a - b) <= eps, `${a} is not within ${eps} of ${b}`);

test('value texts at their boundaries', () => {
  const cases = [
    [fmtPercent, 0.13, '13%'], [fmtPercent, 1.1, '110%'],
    [fmtMs, 250, '250 ms'], [fmtMs, 999.4, '999 ms'], [fmtMs, 1000, '1.00 s'], [fmtMs, 1500, '1.50 s'],
    // A hair under a second that shows as 1000 takes the seconds unit, as typed "1 s" does.
    [fmtMs, 999.5, '1.00 s'], [fmtMs, fromNorm(KNOB.time, toNorm(KNOB.time, 1000)), '1.00 s'], [fmtHz, 999.7, '1.00 kHz'],
    [fmtHz, 120, '120 Hz'], [fmtHz, 999, '999 Hz'], [fmtHz, 1000, '1.00 kHz'], [fmtHz, 1200, '1.20 kHz'],
    [fmtHz, 9999, '10.00 kHz'], [fmtHz, 10000, '10.0 kHz'], [fmtHz, 16000, '16.0 kHz'],
    [fmtMix, 0.004, 'DRY'], [fmtMix, 0.005, '1% wet'], [fmtMix, 0.4, '40% wet'], [fmtMix, 0.996, 'WET'],
    [fmtPan, 0.019, 'C'], [fmtPan, -0.019, 'C'], [fmtPan, -0.5, 'L 50'], [fmtPan, 1, 'R 100'],
    [fmtDb, 6, '+6.0 dB'], [fmtDb, 0, '0.0 dB'], [fmtDb, -3.25, '-3.3 dB'],
    [fmtCrazy, 0.004, 'OFF'], [fmtCrazy, 0.5, '50%'],
    [fmtWidth, 0.019, 'MONO'], [fmtWidth, 0.02, '2%'], [fmtWidth, 1, '100%'],
    [fmtDuck, 0, 'OFF'], [fmtDuck, 0.3, '30%'],
  ];
  for (const [fn, v, want] of cases) assert.equal(fn(v), want, `${fn.name}(${v})`);
});

test('knob tapers at half travel and back', () => {
  const half = (key) => KNOB[key].fmt(fromNorm(KNOB[key], 0.5));
  assert.equal(half('time'), '200 ms');
  assert.equal(half('hp'), '200 Hz');
  assert.equal(half('lp'), '2.68 kHz');
  assert.equal(half('mix'), '50% wet');
  assert.equal(half('pan'), 'C');
  for (const o of KNOBS) {
    close(fromNorm(o, 0), o.min);
    close(fromNorm(o, 1), o.max, 1e-9 * o.max);
    close(toNorm(o, fromNorm(o, 0.37)), 0.37);
    assert.ok(o.reset >= o.min && o.reset <= o.max, `${o.key} reset inside its range`);
    assert.equal(DEF[o.key], o.reset, `${o.key} default equals its reset value`);
  }
  assert.equal(normOf(KNOB.time, 5000), 1);
  assert.equal(normOf(KNOB.time, 1), 0);
  assert.equal(normOf(KNOB.fb, NaN), 0);
});

test('knob gesture steps', () => {
  close(dragStep(1000 / 6, false), 1);
  close(dragStep(100, true), 0.12);
  assert.equal(wheelStep(-100, false), 0.025);
  assert.equal(wheelStep(3, true), -0.005);
  assert.equal(keyStep(true, false), 0.03);
  assert.equal(keyStep(false, true), -0.005);
});

test('typed values', () => {
  const cases = [
    ['time', '1,5 s', 1500], ['time', '1.5s', 1500], ['time', '5000', 2000], ['time', '250 ms', 250],
    ['time', '2 sec', 20], ['time', '10', 20],
    ['hp', '2k', 2000], ['hp', '1.2 kHz', 1200], ['lp', '300', 400], ['lp', '12k', 12000],
    ['mix', '40% wet', 0.4], ['mix', '40', 0.4], ['mix', '0.4', 0.4], ['mix', '1', 1],
    ['fb', '105%', 1.05], ['fb', '1.05', 1.05], ['fb', '90', 0.9],
    ['pan', 'L 50', -0.5], ['pan', 'R 50', 0.5], ['pan', '-50', -1], ['pan', 'l0.25', -0.25],
    ['res', '20', 14], ['res', '+6.0 dB', 6], ['res', '-3', -3],
    ['width', 'MONO 0', 0],
  ];
  for (const [key, text, want] of cases) close(parseTyped(KNOB[key], text), want, 1e-9);
  for (const text of ['', 'abc', 'C', 'OFF', '.']) assert.equal(parseTyped(KNOB.pan, text), null, `"${text}" is ignored`);
});

test('arc paths and pointer angles', () => {
  assert.match(arcPath(32, 32, 27, 135, 135 + 270), / 0 1 1 /, 'a sweep over 180 degrees uses the large-arc flag');
  assert.match(arcPath(32, 32, 27, 135, 135 + 90), / 0 0 1 /);
  assert.ok(arcPath(100, 100, 96, 135, 405).startsWith('M 32.118 167.882'));
  assert.equal(pointerAngle(0), -135);
  assert.equal(pointerAngle(0.5), 0);
  assert.equal(pointerAngle(1), 135);
});

test('defaults and preset keys', () => {
  assert.deepEqual(KEYS.length, 20);
  assert.ok(!KEYS.includes('bypass'));
  for (const k of KEYS) assert.ok(k in DEF, `${k} has a default`);
  const a = createState();
  a.time = 900;
  assert.equal(createState().time, 250, 'states do not share storage');
  assert.equal(DEF.div, '1/8');
  assert.ok(Object.isFrozen(DEF));
});

test('synced times of every division', () => {
  const want = { '1/16': 125, '1/8T': 166.667, '1/8': 250, '1/4T': 333.333, '1/8D': 375, '1/4': 500, '1/4D': 750, '1/2': 1000 };
  assert.deepEqual(DIVS.map((d) => d.text), Object.keys(want));
  for (const [div, ms] of Object.entries(want)) close(syncTime(120, div), ms, 1e-3);
  close(syncTime(100, '1/4D'), 900);
  assert.equal(syncTime(40, '1/2'), 2000, 'held to the longest time');
  assert.equal(syncTime(240, '1/16'), 62.5);
  assert.equal(syncTime(120, '3/7'), null);
  assert.equal(syncTime(120, null), null);
});

test('BPM field values', () => {
  for (const [text, want] of [['', 120], ['0', 120], ['abc', 120], ['97.5', 97.5], ['20', 40], ['300', 240]]) {
    assert.equal(bpmFromField(text), want, `"${text}"`);
  }
});

test('tap tempo', () => {
  const t = new TapTempo();
  assert.equal(t.tap(1000), null, 'one tap changes nothing');
  assert.equal(t.tap(1500), 120);
  assert.equal(t.tap(2000), 120);
  assert.equal(t.tap(4600), null, 'a pause of 2.5 s starts a fresh series');
  assert.equal(t.tap(5600), 60);
  const fast = new TapTempo();
  fast.tap(0);
  assert.equal(fast.tap(100), 240, 'held to 240 BPM');
  const slow = new TapTempo();
  slow.tap(0);
  assert.equal(slow.tap(2400), 40, 'held to 40 BPM');
  const avg = new TapTempo();
  [0, 480, 1000, 1500].forEach((x) => avg.tap(x));
  assert.equal(avg.taps.length, 4);
  assert.equal(avg.tap(1990), 121, 'the interval is averaged over the whole series');
});

test('tint colours, drag and wheel', () => {
  assert.deepEqual(tintColours(0), { bg1: 'rgb(34,16,74)', bg2: 'rgb(26,10,51)', bg3: 'rgb(18,7,42)', pg1: 'rgb(30,10,61)', pg2: 'rgb(14,6,28)' });
  assert.deepEqual(tintColours(1), { bg1: 'rgb(154,74,124)', bg2: 'rgb(128,56,104)', bg3: 'rgb(88,36,74)', pg1: 'rgb(255,244,248)', pg2: 'rgb(252,236,243)' });
  assert.equal(tintColours(0.5).bg1, 'rgb(94,45,99)');
  assert.equal(tintColours(0.25).pg1, 'rgb(86,69,108)', 'channels rounded to whole numbers');
  assert.deepEqual(tintColours(7), tintColours(1));
  close(tintFromDrag(0, 160, 0, 1), 0.5);
  close(tintFromDrag(0, 0, -160, 2), 0.25, 1e-12);
  assert.equal(tintFromDrag(0.5, -1000, 0, 1), 0);
  assert.equal(tintFromDrag(0.5, 0, -1000, 1), 1);
  close(tintFromWheel(0.5, 0, -100, 0), 0.62);
  close(tintFromWheel(0.5, 0, 3, 1), 0.5 - 48 * 0.0012);
  close(tintFromWheel(0.5, 10, 10, 0), 0.476);
  for (const [text, want] of [[null, 0], ['', 0], ['x', 0], ['0.3', 0.3], ['2', 1]]) assert.equal(tintFromStore(text), want);
});

test('skin selection', () => {
  assert.deepEqual(SKINS.map((s) => s.key), ['vhs', 'bontaro', 'bontaro2']);
  assert.equal(skinByKey('bontaro2').tone, 'violet');
  assert.equal(skinByKey('bontaro').tone, null);
  for (const bad of ['nope', null, undefined, '', 'VHS', 2]) assert.equal(skinByKey(bad).key, 'vhs');
  assert.equal(skinByIndex(2).key, 'bontaro2');
  assert.equal(skinByIndex(7).key, 'vhs');
  assert.equal(skinIndex('bontaro'), 1);
  assert.equal(skinIndex('other'), 0);
});

test('echo-map drag and wheel times', () => {
  close(echoDragTime(250, 100, false), 455.53, 0.01);
  close(echoDragTime(250, 100, true), 290.46, 0.01);
  close(echoDragTime(250, -100, false), 250 / Math.exp(0.6));
  assert.equal(echoDragTime(1500, 500, false), 2000);
  assert.equal(echoDragTime(30, -500, false), 20);
  close(echoWheelTime(250, -1), 250 * Math.exp(0.05));
  close(echoWheelTime(250, 4), 250 * Math.exp(-0.05));
});

test('filter-dot axis and limits', () => {
  assert.equal(freqAt(0, 0, 400), 20);
  close(freqAt(200, 0, 400), 20 * Math.sqrt(1000));
  assert.equal(freqAt(999, 0, 400), 20000);
  assert.equal(freqAt(-5, 0, 400), 20);
  close(xOfFreq(20000, 420), 420);
  assert.equal(limitLowCut(5000, 6000), 2000, 'never above 2000 Hz');
  assert.equal(limitLowCut(1000, 1000), 800, 'never above 0.8 of the high cut');
  assert.equal(limitLowCut(5, 6000), 20);
  assert.equal(limitHighCut(100, 120), 400, 'never below 400 Hz');
  assert.equal(limitHighCut(1000, 1000), 1250, 'never below 1.25 times the low cut');
  assert.equal(limitHighCut(30000, 120), 18000);
  assert.equal(nearestDot([{ key: 'hp', x: 100 }, { key: 'lp', x: 300 }], 210), 'lp');
  assert.equal(nearestDot([], 10), null);
});

test('storage that throws or is missing is ignored', () => {
  const saved = Object.getOwnPropertyDescriptor(globalThis, 'localStorage');
  try {
    Object.defineProperty(globalThis, 'localStorage', { configurable: true, get() { throw new Error('denied'); } });
    assert.equal(load('velvik.skin'), null);
    assert.equal(save('velvik.skin', 'vhs'), false);
    const items = new Map();
    Object.defineProperty(globalThis, 'localStorage', {
      configurable: true,
      value: { getItem: (k) => (items.has(k) ? items.get(k) : null), setItem: (k, v) => items.set(k, v) },
    });
    assert.equal(save('velvik.tint', 0.25), true);
    assert.equal(load('velvik.tint'), '0.25');
    assert.equal(load('velvik.neg'), null);
  } finally {
    if (saved) Object.defineProperty(globalThis, 'localStorage', saved);
    else delete globalThis.localStorage;
  }
});

test('filter curve: dots inside the canvas, dot labels never over each other', async () => {
  const { drawFilterCurve } = await import('../../page/src/js/filtercurve.js');
  // A drawing context that records the dots and texts drawn; text 5.4 px a character (9-px mono).
  const recorder = () => {
    const rec = { arcs: [], texts: [] };
    const g = new Proxy({}, {
      get: (t, k) => {
        if (k === 'rec') return rec;
        if (k === 'arc') return (x, y, r) => rec.arcs.push({ x, y, r });
        if (k === 'fillText') return (text, x, y) => rec.texts.push({ text, x, y, align: t.textAlign });
        if (k === 'measureText') return (text) => ({ width: text.length * 5.4 });
        if (k in t) return t[k];
        return () => {};
      },
      set: (t, k, v) => { t[k] = v; return true; },
    });
    return g;
  };
  const W = 420;
  const H = 64;
  for (const s of [{ hp: 1600, lp: 2000, res: 0 }, { hp: 1600, lp: 2000, res: 14 }, { hp: 20, lp: 18000, res: 0 },
    { hp: 2000, lp: 2500, res: 8 }, { hp: 120, lp: 6000, res: 0 }]) {
    const g = recorder();
    drawFilterCurve(g, W, H, s, null, (n, f) => f);
    const { arcs, texts } = g.rec;
    for (const a of arcs) assert.ok(a.x - a.r - 1 >= 0 && a.x + a.r + 1 <= W, `${JSON.stringify(s)}: the dot at ${a.x} is inside`);
    const labels = texts.filter((t) => /^(LC|HC) /.test(t.text)).map((t) => ({ ...t, l: t.x - t.text.length * 2.7, r: t.x + t.text.length * 2.7 }));
    assert.equal(labels.length, 2);
    for (const l of labels) assert.ok(l.l >= 0 && l.r <= W, `${l.text} inside`);
    const [a, b] = labels;
    const apart = a.r + 4 <= b.l || b.r + 4 <= a.l || Math.abs(a.y - b.y) >= 10;
    assert.ok(apart, `${JSON.stringify(s)}: "${a.text}" at ${a.x} and "${b.text}" at ${b.x} do not overprint`);
  }
});
