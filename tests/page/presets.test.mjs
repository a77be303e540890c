// Pure logic of presets and displays: factory presets, preset data and names, the drop-down's
// stepping, stored and received presets; the echo list and readouts, the echo map's span and
// grid, meters and echo limit, the filter response and the OSD texts.
import test from 'node:test';
import assert from 'node:assert/strict';

import {
  PRESETS, presetData, cleanName, fileBaseName, readPresetFile, readUserPresets, readUserDefault, userSetFromList,
  presetGroups, presetValues, stepValue, presetSource, presetState,
} from '../../page/src/js/presets.js';
import {
  effectiveFb, echoList, readouts, mapSpan, gridStep, meterFill, echoLimit, silentScope, filterLevel, filterY, osdStatus, osdCounter,
} from '../../page/src/js/displaymath.js';
import { holdsPreset, namingValue } from '../../page/src/js/presetmatch.js';
import { DEF, KEYS, createState } from '../../page/src/js/state.js';
import { syncTime } from '../../page/src/js/tempo.js';
import { KNOB } from '../../page/src/js/knobdefs.js';
import { fromNorm, toNorm } from '../../page/src/js/knobmath.js';

const close = (a, b, eps = 1e-9) => assert.ok(Math.abs(a - b) <= eps, `${a} is not within ${eps} of ${b}`);
/** A value as a knob holds it: recomputed from its position. */
const held = (key, v) => fromNorm(KNOB[key], toNorm(KNOB[key], v));
/** The page state with some keys changed, numbers as the knobs hold them. */
const state = (over = {}) => {
  const P = { ...createState(), ...over };
  for (const k of Object.keys(KNOB)) P[k] = held(k, P[k]);
  return P;
};

//==============================================================================
// Presets

test('factory presets keep tempo and Kill dry, take Bypass off and sync at the current tempo', () => {
  assert.deepEqual(PRESETS.map((p) => p.name),
    ['Tumblet', 'Dub Room', 'Slapback 57', 'Glass Tennis', 'Burnt Tape', 'Runaway', 'Clean Digital']);
  const current = { ...createState(), bpm: 100, dryKill: true, bypass: true, fb: 0.8, pan: -1, duck: 0.5, crazy: 0.7, agc: true };
  for (const p of PRESETS) {
    const st = presetState(current, p.data);
    assert.equal(st.bpm, 100, p.name);
    assert.equal(st.dryKill, true, p.name);
    assert.equal(st.bypass, false, p.name);
    for (const k of ['fb', 'pan', 'duck', 'crazy', 'agc']) assert.equal(st[k], DEF[k], `${p.name} ${k}`);
  }
  assert.deepEqual(presetState(current, PRESETS[0].data), { ...DEF, bpm: 100, dryKill: true }, 'Tumblet is the defaults');

  const dub = PRESETS.find((p) => p.name === 'Dub Room').data;
  for (const [bpm, ms] of [[100, 900], [120, 750]]) {
    const st = presetState({ ...createState(), bpm }, dub);
    close(syncTime(st.bpm, st.div), ms);
  }
  const slap = presetState(createState(), PRESETS.find((p) => p.name === 'Slapback 57').data);
  assert.deepEqual([slap.sync, slap.div, slap.time, slap.mode], [false, '1/8', 95, 'normal'], '1/8 stays chosen with sync off');
  const clean = presetState(createState(), PRESETS.find((p) => p.name === 'Clean Digital').data);
  assert.deepEqual([clean.sat, clean.satType, clean.hp, clean.lp], [false, 'tape', 20, 18000]);
});

test('preset data: every key in order, numbers rounded, restored with tempo and Kill dry', () => {
  const P = { ...createState(), fb: 0.123456789, pan: -0.333333, div: null, bypass: true, bpm: 90, dryKill: true };
  const d = presetData(P);
  assert.deepEqual(Object.keys(d), KEYS);
  assert.equal(d.fb, 0.1235);
  assert.equal(d.pan, -0.3333);
  assert.equal(d.div, null);
  assert.ok(!('bypass' in d));
  assert.equal(presetData(P, 3).fb, 0.123);

  const back = presetState({ ...createState(), bpm: 120, dryKill: false, bypass: true }, JSON.parse(JSON.stringify(d)));
  assert.deepEqual([back.bpm, back.dryKill, back.bypass, back.div], [90, true, false, null]);
});

test('a preset from outside: subsets, wrong types and unknown keys', () => {
  const cur = { ...createState(), bpm: 133 };
  const st = presetState(cur, { fb: 0.5, mode: 'sideways', satType: 'FUZZ', div: '1/7', bpm: 'fast', sat: 1, time: null,
    hp: 1e9, freeze: true, __proto__: { lp: 3 } });
  assert.equal(st.fb, 0.5);
  assert.equal(st.mode, 'pp');
  assert.equal(st.satType, 'tape');
  assert.equal(st.div, null);
  assert.equal(st.bpm, 133, 'a tempo that is no number keeps the current one');
  assert.equal(st.sat, false);
  assert.equal(st.time, 20, 'a missing number counts as 0, held to the range');
  assert.equal(st.hp, 2000);
  assert.equal(st.lp, DEF.lp, 'inherited keys are not the preset\'s own');
  assert.ok(!('freeze' in st));
  for (const bad of [null, 5, 'x', []]) assert.deepEqual(presetState(cur, bad), { ...DEF, bpm: 133, dryKill: false });
});

test('preset names and file names', () => {
  const cases = [
    ['  a/b:c  ', 'abc'], ['\\*?"<>|', ''], ['   ', ''], [' x / ', 'x'], [null, ''],
    ['x'.repeat(45), 'x'.repeat(40)], ['😀'.repeat(41), '😀'.repeat(40)], ['Échos ■', 'Échos ■'],
  ];
  for (const [typed, want] of cases) assert.equal(cleanName(typed), want, JSON.stringify(typed));
  for (const [file, want] of [['Lead.velvik', 'Lead'], ['Lead.JSON', 'Lead'], ['a.json.velvik', 'a.json'], ['notes.txt', 'notes.txt']]) {
    assert.equal(fileBaseName(file), want, file);
  }
});

test('reading preset files, stored presets and preset lists', () => {
  assert.deepEqual(readPresetFile('{"fb": 0.25}'), { fb: 0.25 });
  assert.deepEqual(readPresetFile('{"name": "Other", "data": {"fb": 0.25}}'), { fb: 0.25 });
  for (const bad of ['not json', '', '5', '[1]', 'null', '{"data": 3}']) assert.equal(readPresetFile(bad), null, bad);

  // The sets have no prototype; spread into plain objects to compare.
  const plain = (set) => ({ ...set });
  assert.deepEqual(plain(readUserPresets('{"A": {"fb": 1}, "B": 3, "": {"fb": 2}}')), { A: { fb: 1 } });
  for (const bad of [null, '{', '[]', '"x"']) assert.deepEqual(plain(readUserPresets(bad)), {});
  assert.deepEqual(readUserDefault('{"fb": 1}'), { fb: 1 });
  for (const bad of [null, '{', '[]', '7']) assert.equal(readUserDefault(bad), null);

  assert.deepEqual(userSetFromList({ items: [{ name: 'A', data: { fb: 1 } }, { name: '', data: {} }, { name: 'B' },
    { name: 'C', data: [] }, null, { data: {} }] }).A, { fb: 1 });
  for (const bad of [{}, { items: 3 }, null, []]) assert.deepEqual(Object.keys(userSetFromList(bad)), [], 'a list without items empties the set');

  // Names that are members of every plain object are entries like any other, stored and listed.
  const odd = ['__proto__', 'constructor', 'toString', 'hasOwnProperty'];
  const stored = readUserPresets(JSON.stringify(Object.fromEntries(odd.map((n, i) => [n, { fb: i / 10 }]))));
  const listed = userSetFromList({ items: odd.map((n, i) => ({ name: n, data: { fb: i / 10 } })) });
  for (const set of [stored, listed]) {
    assert.deepEqual(Object.keys(set).sort(), [...odd].sort());
    odd.forEach((n, i) => assert.deepEqual(presetSource('u:' + n, null, set), { fb: i / 10 }, n));
    assert.deepEqual(JSON.parse(JSON.stringify(set)).__proto__, { fb: 0 }, 'written back with every name');
  }
  assert.equal(presetSource('u:__proto__', null, readUserPresets('{}')), null);
});

test('drop-down groups, stepping with wrap-around and what a value names', () => {
  const factory = PRESETS.map((p) => p.name);
  assert.deepEqual(presetGroups(null, {}).map((g) => g.label), ['Factory'], 'no "My presets" group without user presets');
  const USERP = { zeta: { fb: 0.2 }, Alpha: { fb: 0.3 }, beta: { fb: 0.4 } };
  const groups = presetGroups({ fb: 0.5 }, USERP);
  assert.deepEqual(groups.map((g) => g.label), ['Factory', 'My presets']);
  assert.deepEqual(groups[0].entries.map((e) => e.value), ['My Default', ...factory]);
  assert.deepEqual(groups[1].entries.map((e) => e.label), ['Alpha', 'beta', 'zeta']);
  const values = presetValues({ fb: 0.5 }, USERP);
  assert.deepEqual(values.slice(-3), ['u:Alpha', 'u:beta', 'u:zeta']);

  assert.equal(stepValue(values, 'u:zeta', 1), 'My Default', '▶ on the last goes to the first');
  assert.equal(stepValue(values, 'My Default', -1), 'u:zeta', '◀ on the first goes to the last');
  assert.equal(stepValue(values, 'Tumblet', 1), 'Dub Room');
  assert.equal(stepValue(values, 'u:gone', 1), 'My Default', 'an unlisted value steps from before the first');
  assert.equal(stepValue([], 'x', 1), null);

  assert.deepEqual(presetSource('u:beta', null, USERP), { fb: 0.4 });
  assert.equal(presetSource('u:gone', null, USERP), null);
  assert.equal(presetSource('My Default', null, USERP), null);
  assert.equal(presetSource('u:constructor', null, {}), null);
  assert.equal(presetSource('Nothing', null, {}), null);
  assert.deepEqual(presetSource('Tumblet', null, {}), {});
});

test('which preset the settings are: as saved, loaded or sent back, and nothing else', () => {
  const saved = { ...createState(), fb: 0.123456789, time: 333.33333, sync: false, bpm: 90, dryKill: true };
  const data = presetData(saved);
  const sent = Object.fromEntries(Object.entries(saved).map(([k, v]) => [k, typeof v === 'number' ? Math.fround(v) : v]));
  const synced = { sync: true, div: '1/4', bpm: 90, time: 666.67 };
  for (const [P, source, holds, why] of [
    [saved, data, true, 'its own preset data, four decimals'],
    [sent, data, true, 'as 32-bit parameters'],
    [{ ...saved, bpm: 120, dryKill: false, bypass: true }, data, true, 'tempo, Kill dry and Bypass are carried'],
    [{ ...saved, fb: 0.124 }, data, false, 'one knob off by a thousandth'],
    [state({ div: '1/4', time: 500 }), synced, true, 'a synced preset at another tempo'],
    [state({ div: '1/4', time: 667 }), synced, false, 'its saved time at that other tempo'],
    [state({ div: '1/4', time: 500, sync: false }), synced, false, 'sync off'],
    [state({ fb: 1.1 }), { fb: 5 }, true, 'a value out of range as loading holds it'],
    [state({ satType: 'fuzz' }), {}, false, 'a choice'],
  ]) assert.equal(holdsPreset(P, source), holds, why);

  const sources = { Tumblet: {}, Same: {}, Warm: { fb: 0.5 } };
  const sourceOf = (v) => sources[v] ?? null;
  const values = ['Tumblet', 'Same', 'Warm', 'Gone'];
  assert.equal(namingValue(state(), 'Same', values, sourceOf), 'Same', 'the chosen entry while it holds');
  assert.equal(namingValue(state(), 'Warm', values, sourceOf), 'Tumblet', 'else the first that does');
  assert.equal(namingValue(state({ fb: 0.5 }), 'Gone', values, sourceOf), 'Warm');
  assert.equal(namingValue(state({ fb: 0.7 }), 'Warm', values, sourceOf), null, 'none');
});

//==============================================================================
// Displays

test('echo list and readouts', () => {
  const t250 = held('time', 250);
  const cases = [
    // [state, repeats, tail, sides of the first echoes]
    [{}, '4', '1.0 s', 'L,R,L,R'],
    [{ mode: 'normal' }, '3', '0.8 s', 'LR,LR,LR'],
    [{ fb: 0, mode: 'normal' }, '1', '0.3 s', 'LR'],
    [{ fb: 0 }, '2', '0.5 s', 'L,R'],
    // Tone factor 1: 0.9 ^ 52 is the last level above the floor. The tail is 53 x 250 ms.
    [{ fb: 0.9, hp: 20, lp: 18000, mode: 'normal', sync: false }, '53', (53 * t250 / 1000).toFixed(1) + ' s', null],
    // Held at 0.97 with tone 1, the list runs to its 64 entries and stays finite.
    [{ fb: 1.0, sat: false, hp: 20, lp: 18000, mode: 'normal' }, '64', '16.0 s', null],
    [{ fb: 1.0, sat: false }, '41', '10.3 s', null],
    [{ fb: 1.0, sat: false, agc: true }, '∞', 'endless', null],
    [{ fb: 1.0 }, '∞', 'endless', null],
  ];
  for (const [over, repeats, tail, sides] of cases) {
    const P = state(over);
    const list = echoList(P);
    const r = readouts(P, list);
    assert.deepEqual([r.repeats, r.tail], [repeats, tail], JSON.stringify(over));
    if (sides) assert.equal(list.map((e) => e.side).join(), sides, JSON.stringify(over));
    for (const e of list) assert.ok(e.a > 0 && e.a <= 1);
  }
  const def = readouts(state());
  assert.deepEqual([def.mode, def.time], ['PING-PONG', '1/8 · 250 ms']);
  assert.equal(readouts(state({ mode: 'normal', sync: false })).time, '250 ms');
  assert.equal(readouts(state({ div: null })).time, '250 ms', 'sync on with no chip shows the time alone');
  assert.equal(effectiveFb({ fb: 1.05, sat: false, agc: false }), 0.97);
  assert.equal(effectiveFb({ fb: 1.05, sat: false, agc: true }), 1.05);
  const hot = echoList(state({ fb: 1.1 }));
  assert.equal(hot.length, 64, 'saturation holds the level at 1');
  assert.ok(hot.every((e) => e.a <= 1));
});

test('echo-map span and grid step', () => {
  const long = state({ fb: 0.9, hp: 20, lp: 18000, mode: 'normal', sync: false });
  close(mapSpan(echoList(long), long.time), 4, 1e-9);
  assert.equal(echoList(long).filter((e) => e.t <= mapSpan(echoList(long), long.time) + 1e-9).length, 16);
  const slow = state({ time: 2000, fb: 0.9, sync: false });
  assert.equal(mapSpan(echoList(slow), slow.time), 12);
  const fast = state({ time: 20, sync: false });
  assert.equal(mapSpan(echoList(fast), fast.time), 2);
  assert.equal(mapSpan([], 1000), 2, 'an empty list spans as if it ended at 1 s');
  const def = state();
  close(mapSpan(echoList(def), def.time), 2);

  assert.equal(gridStep({ sync: true, bpm: 120 }, 3), 0.5);
  assert.equal(gridStep({ sync: true, bpm: 90 }, 8), 60 / 90);
  assert.equal(gridStep({ sync: false }, 6.5), 1);
  assert.equal(gridStep({ sync: false }, 6), 0.25);
});

test('meters and the echo limit', () => {
  for (const [peak, fill, hot] of [[0, 0, false], [1, 1, true], [0.5, (20 * Math.log10(0.500001) + 48) / 48, false],
    [0.9, null, true], [0.0039, 0, false], [NaN, 0, false], [4, 1, true]]) {
    const m = meterFill(peak);
    if (fill != null) close(m.fill, fill, 1e-6);
    assert.equal(m.hot, hot, String(peak));
  }
  const cases = [[-0.04, '0.0 dB', 0.04 / 18], [-0.05, '0.0 dB', 0.05 / 18], [-3.6, '-3.6 dB', 0.2], [-20, '-20.0 dB', 1],
    [0, '0.0 dB', 0], [2, '0.0 dB', 0], [NaN, '0.0 dB', 0], [undefined, '0.0 dB', 0]];
  for (const [gr, text, fraction] of cases) {
    const e = echoLimit(gr);
    assert.equal(e.text, text, String(gr));
    close(e.fraction, fraction, 1e-12);
  }
  const zeros = Array(256).fill(0);
  for (const [wl, wr, silent] of [[zeros, zeros, true], [zeros, [], true], [[], [], false], [zeros, [0, 1e-9], false],
    [[0, NaN], zeros, false], [[0, '0'], zeros, false], ['x', zeros, false], [zeros, undefined, false]]) {
    assert.equal(silentScope(wl, wr), silent, JSON.stringify([wl.length, wr && wr.length, silent]));
  }
});

test('filter response and level axis', () => {
  // Cut frequencies at resonance 0 sit at 0 dB (Q 1); far from both cuts the pass band is flat.
  close(filterLevel(1000, 20, 18000, 0), 0, 0.05);
  close(filterLevel(6000, 120, 6000, 0), 0, 0.01);
  close(filterLevel(120, 120, 6000, 0), 0, 0.01);
  close(filterLevel(6000, 120, 6000, 14), 14, 0.05);
  close(filterLevel(120, 120, 6000, 14), 0.6 * 14, 0.05);
  assert.ok(filterLevel(20000, 120, 6000, 0) < -20, 'falls off above the high cut');
  assert.ok(filterLevel(20, 120, 6000, 0) < -20, 'and below the low cut');
  assert.equal(filterY(0, 100), 18);
  close(filterY(-30, 100), 96);
});

test('OSD status and counter', () => {
  const base = { now: 10000, panicUntil: 0, running: false, bypass: false };
  assert.equal(osdStatus(base).text, '■ STOP');
  assert.equal(osdStatus({ ...base, running: true }).text, '▶ PLAY');
  assert.equal(osdStatus({ ...base, running: true, panicUntil: 10001 }).text, '■ CLEAR');
  assert.equal(osdStatus({ ...base, running: true, panicUntil: 10000 }).text, '▶ PLAY');
  const p1 = osdStatus({ ...base, bypass: true });
  const p2 = osdStatus({ ...base, bypass: true, now: 10500 });
  assert.deepEqual([p1.blink, p1.text], ['▮▮', ' PAUSE']);
  assert.notEqual(p1.blinkOn, p2.blinkOn, 'the bars blink every half second');
  assert.equal(osdStatus({ ...base, bypass: true, running: true }).text, '▶ PLAY');
  for (const [t, want] of [[0, 'SP  0:00:00'], [59.9, 'SP  0:00:59'], [3723.5, 'SP  1:02:03'], [-4, 'SP  0:00:00'],
    [NaN, 'SP  0:00:00'], [36000, 'SP  10:00:00']]) assert.equal(osdCounter(t), want, String(t));
});
