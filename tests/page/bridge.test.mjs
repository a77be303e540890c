// The page's half of the bridge as pure logic: message names against the native header,
// the params payload, reading state and meter messages, touch keys, and the scale arithmetic.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

import { TO_NATIVE, FROM_NATIVE, OUT, IN } from '../../page/src/js/messages.js';
import { PARAM_FIELDS, buildParams, readState, storeMeter, emptyMeter, tempoOf, touchKeyOf, TOUCHK } from '../../page/src/js/protocol.js';
import { fitStage, fitHeight, heightChanged, pluginGripScale, largestScale, browserScale, browserGripScale, scaleFromStore, sizeMatches } from '../../page/src/js/fitmath.js';
import { createState } from '../../page/src/js/state.js';
import { REPO } from './harness.mjs';

const close = (a, b, eps = 1e-9) => assert.ok(Math.abs(a - b) <= eps, `${a} is not within ${eps} of ${b}`);

/** The string list of one `std::array<const char*, N> name { ... }` in the native header. */
function nativeList(header, name) {
  const m = header.match(new RegExp('std::array<const char\\*,\\s*(\\d+)>\\s*' + name + '\\s*\\{([^}]*)\\}'));
  assert.ok(m, `${name} is declared in the header`);
  const names = [...m[2].matchAll(/"([^"]*)"/g)].map((x) => x[1]);
  assert.equal(names.length, Number(m[1]), `${name} holds as many names as its size says`);
  return names;
}

test('both sides name the same messages in the same order', (t) => {
  const file = path.join(REPO, 'editor', 'BridgeMessages.h');
  if (!fs.existsSync(file)) {
    t.skip('editor/BridgeMessages.h is not there yet: nothing to compare the page names with');
    return;
  }
  const header = fs.readFileSync(file, 'utf8');
  assert.deepEqual(nativeList(header, 'pageToNative'), [...TO_NATIVE]);
  assert.deepEqual(nativeList(header, 'nativeToPage'), [...FROM_NATIVE]);
  assert.equal(TO_NATIVE.length, 13);
  assert.equal(FROM_NATIVE.length, 7);
  assert.equal(OUT.params, 'params');
  assert.equal(IN.meters, 'meters');
});

test('page sources take every message name from the message list', () => {
  const dir = path.join(REPO, 'page', 'src', 'js');
  const found = [];
  for (const f of fs.readdirSync(dir).filter((x) => x.endsWith('.js'))) {
    const text = fs.readFileSync(path.join(dir, f), 'utf8');
    for (const m of text.matchAll(/\b(?:send|listen)\(\s*['"`]/g)) found.push(f + ': ' + text.slice(m.index, m.index + 30));
    for (const m of text.matchAll(/\b(OUT|IN)\.([A-Za-z]+)/g)) {
      const list = m[1] === 'OUT' ? TO_NATIVE : FROM_NATIVE;
      if (!list.includes(m[2])) found.push(f + ': unknown ' + m[0]);
    }
  }
  assert.deepEqual(found, []);
});

test('params carry the twenty fields in order', () => {
  const P = createState();
  const out = buildParams(P);
  assert.deepEqual(Object.keys(out), [...PARAM_FIELDS]);
  assert.deepEqual(PARAM_FIELDS, ['time', 'fb', 'hp', 'lp', 'res', 'drive', 'wob', 'mix', 'width', 'pan', 'duck', 'crazy',
    'mode', 'sat', 'satType', 'agc', 'dryKill', 'bypass', 'sync', 'div']);
  assert.deepEqual(out, { time: 250, fb: 0.13, hp: 120, lp: 6000, res: 0, drive: 0, wob: 0.2, mix: 0.4, width: 1, pan: 0, duck: 0,
    crazy: 0, mode: 'pp', sat: true, satType: 'tape', agc: false, dryKill: false, bypass: false, sync: true, div: '1/8' });
  assert.ok(!('bpm' in out), 'the page tempo is never sent');

  const cases = [
    [{ pan: undefined, duck: undefined, crazy: undefined }, { pan: 0, duck: 0, crazy: 0 }, 'unset numbers as 0'],
    [{ sync: true, div: null }, { sync: false, div: '' }, 'sync without a division is off'],
    [{ sync: false, div: '1/4' }, { sync: false, div: '1/4' }, 'the division travels while sync is off'],
    [{ mode: 'normal', satType: 'fuzz' }, { mode: 'normal', satType: 'fuzz' }, 'choices as texts'],
    [{ mode: 'other', satType: undefined }, { mode: 'pp', satType: 'tape' }, 'unknown choices fall back'],
    [{ sat: 0, bypass: 1 }, { sat: false, bypass: true }, 'switches as booleans'],
  ];
  for (const [change, want, why] of cases) {
    const got = buildParams({ ...createState(), ...change });
    for (const [k, v] of Object.entries(want)) assert.equal(got[k], v, `${why}: ${k}`);
  }
});

test('reading a state message', () => {
  const P = createState();
  const full = readState({ time: 500, fb: 0.5, hp: 80, lp: 9000, res: 3, drive: 0.2, wob: 0.1, mix: 0.7, width: 0.5, pan: -0.3,
    duck: 0.4, crazy: 0.1, mode: 'normal', sat: true, satType: 'fuzz', agc: true, dryKill: true, bypass: true, sync: true,
    div: '1/4D', bpm: 97.6, version: '1.2.0', tint: 0.25, neg: true, skin: 2, standalone: true }, P);
  assert.deepEqual(full, {
    bpm: 98,
    knobs: { time: 500, fb: 0.5, hp: 80, lp: 9000, res: 3, drive: 0.2, wob: 0.1, mix: 0.7, width: 0.5, pan: -0.3, crazy: 0.1 },
    switches: { sat: true, agc: true, dryKill: true, bypass: true },
    sync: true, div: '1/4D', satType: 'fuzz', mode: 'normal', duck: 0.4, tint: 0.25, version: '1.2.0', neg: true, skin: 2,
    standalone: true,
  });

  const empty = readState({}, { ...P, div: '1/4' });
  assert.deepEqual(empty.knobs, {}, 'absent knobs keep their values');
  assert.deepEqual(empty.switches, { sat: false, agc: false, dryKill: false, bypass: false }, 'absent switches are off');
  assert.equal(empty.sync, false);
  assert.equal(empty.standalone, false, 'a plug-in unless the native side says otherwise');
  assert.equal(empty.div, null, 'sync off clears the division');
  assert.equal(empty.satType, 'tape');
  assert.equal(empty.mode, 'pp');
  for (const k of ['bpm', 'duck', 'tint', 'version', 'neg', 'skin']) assert.equal(empty[k], undefined, `${k} absent`);

  const divCases = [
    [{ sync: true, div: '' }, '1/4', 'an empty division keeps the chosen one'],
    [{ sync: true }, '1/4', 'an absent division keeps it'],
    [{ sync: true, div: '1/8t' }, '1/4', 'a division text that is not one of the eight keeps it'],
    [{ sync: true, div: '1/16' }, '1/16', 'a known division is taken'],
    [{ sync: false, div: '1/16' }, null, 'sync off clears it whatever div says'],
  ];
  for (const [msg, want, why] of divCases) assert.equal(readState(msg, { ...P, div: '1/4' }).div, want, why);

  const choiceCases = [[{ mode: 'PP' }, 'pp'], [{ mode: 'normal' }, 'normal'], [{ mode: 'Normal' }, 'pp']];
  for (const [msg, want] of choiceCases) assert.equal(readState(msg, P).mode, want, JSON.stringify(msg));
  assert.equal(readState({ satType: '' }, P).satType, 'tape');
  assert.equal(readState({ satType: 'tube' }, P).satType, 'tube');
});

test('malformed state and meter messages fall back instead of throwing', () => {
  const P = createState();
  for (const bad of [null, undefined, 'state', 42, [], [1, 2]]) {
    assert.equal(readState(bad, P), null, `${JSON.stringify(bad)} is no state`);
    const m = emptyMeter();
    assert.equal(storeMeter(m, bad, 5), false);
    assert.deepEqual(m, emptyMeter(), 'the meter keeps its values');
  }
  const st = readState({ time: NaN, fb: '0.5', hp: Infinity, mix: null, sat: 'true', agc: 1, sync: 'yes', div: 7, mode: 5,
    satType: { a: 1 }, bpm: -120, version: { v: 1 }, tint: 'x', neg: 'false', skin: '2', duck: NaN }, P);
  assert.deepEqual(st.knobs, {}, 'numbers that are not finite numbers are ignored');
  assert.deepEqual(st.switches, { sat: false, agc: false, dryKill: false, bypass: false }, 'only true turns a switch on');
  assert.equal(st.sync, false);
  assert.equal(st.mode, 'pp');
  assert.equal(st.satType, 'tape');
  for (const k of ['bpm', 'version', 'tint', 'neg', 'skin', 'duck']) assert.equal(st[k], undefined, k);
  assert.equal(readState({ bpm: 0, version: '' }, P).bpm, undefined, 'a zero tempo is no tempo');
  assert.equal(readState({ skin: -1 }, P).skin, -1, 'a negative skin is kept: it asks for the page skin');
  assert.equal(readState({ version: 2 }, P).version, '2');

  const m = emptyMeter();
  assert.deepEqual(m, { l: 0, r: 0, gr: 0, playing: false, time: 0, bpm: 120, wl: [], wr: [], at: 0 });
  const wl = Array(256).fill(0.1);
  assert.equal(storeMeter(m, { l: 0.5, r: 0.25, gr: -3.6, playing: true, time: 12.5, bpm: 128, wl, wr: [0] }, 1234), true);
  assert.deepEqual(m, { l: 0.5, r: 0.25, gr: -3.6, playing: true, time: 12.5, bpm: 128, wl, wr: [0], at: 1234 });
  storeMeter(m, { l: 'loud', gr: NaN, playing: 1, wl: 'x', wr: { length: 3 } }, 2000);
  assert.deepEqual(m, { l: 0, r: 0, gr: 0, playing: false, time: 0, bpm: 0, wl: [], wr: [], at: 2000 }, 'each message replaces the last');

  for (const [v, want] of [[128.4, 128], [127.5, 128], [0, null], [-5, null], [NaN, null], ['120', null], [undefined, null]]) {
    assert.equal(tempoOf(v), want, String(v));
  }
});

test('touch keys of controls', () => {
  // Minimal stand-ins for elements: id, data attributes, classes and a parent.
  const node = (o, parent = null) => ({
    id: o.id || '', dataset: o.data || {}, parentElement: parent,
    classList: { contains: (c) => (o.cls || []).includes(c) },
  });
  const knob = node({ cls: ['knob'], data: { k: 'mix' } });
  const dial = node({ cls: ['kdial'] }, knob);
  const svgPart = node({}, node({}, dial));
  const divs = node({ id: 'divs' });
  const chip = node({ cls: ['chip'], data: { div: '1/4' } }, divs);
  const curve = node({ id: 'fcurve' });
  const card = node({ cls: ['scard'], data: { key: 'vhs' } });
  const cases = [
    [svgPart, null, 'mix', 'inside a knob'],
    [chip, null, 'div', 'a division chip'],
    [curve, 'lp', 'lp', 'the filter curve near the High cut dot'],
    [curve, null, 'hp', 'the filter curve before any dot is drawn'],
    [node({ id: 'negBtn' }), null, null, 'Negative has no key'],
    [card, null, null, 'a skin card has no key'],
    [divs, null, null, 'the chips row itself has no key'],
  ];
  for (const [target, dot, want, why] of cases) assert.equal(touchKeyOf(target, dot), want, why);
  const byId = { mNormal: 'mode', mPP: 'mode', bypass: 'bypass', satOn: 'sat', stTape: 'satType', stTube: 'satType',
    stFuzz: 'satType', sync: 'sync', agc: 'agc', dryKill: 'dryKill', duck: 'duck', map: 'time' };
  assert.deepEqual({ ...TOUCHK }, byId);
  for (const [id, key] of Object.entries(byId)) assert.equal(touchKeyOf(node({ id }), null), key, id);
  assert.equal(touchKeyOf(node({ id: 'toString' }), null), null, 'inherited names are no ids of the table');
});

test('fitting the stage into the plug-in window', () => {
  assert.deepEqual(fitStage(375, 439, 878), { S: 0.5, left: 0, top: 0 });
  assert.deepEqual(fitStage(1500, 878, 878), { S: 1, left: 375, top: 0 });
  const tall = fitStage(750, 1200, 878);
  assert.equal(tall.S, 1);
  assert.equal(tall.top, 161, 'centred vertically');
  assert.equal(fitStage(100, 100, 878).S, 0.3, 'never below 0.3');
  assert.equal(fitStage(100, 100, 878).left, 0, 'a stage wider than the window is not cut at the left');
  assert.equal(fitHeight(900, 850), 900);
  assert.equal(fitHeight(0, 850), 850, 'the last report while the stage reads 0');
  assert.equal(fitHeight(0, 0), 878, 'before any report');
  for (const [h, last, want] of [[879, 878, false], [877, 878, false], [880, 878, true], [878, 0, true]]) {
    assert.equal(heightChanged(h, last), want, `${h} after ${last}`);
  }
});

test('window scales from the grip and the browser zoom', () => {
  close(pluginGripScale(1, 75), 1.1);
  assert.equal(pluginGripScale(1, 5000), 1.8);
  assert.equal(pluginGripScale(0.7, -500), 0.6);

  close(largestScale(600), 568 / 720);
  assert.equal(largestScale(5000), 1.8);
  assert.equal(largestScale(200), 0.6, 'never below the smallest scale');
  close(browserScale(1.5, 600), 568 / 720, 1e-12);
  assert.equal(browserScale(1.25, 1400), 1.25);
  assert.equal(browserScale(0.2, 1400), 0.6);
  assert.equal(browserScale('x', 1400), 1);
  close(browserGripScale(1, 72), 1.2);
  for (const [text, want] of [[null, 1], ['', 1], ['abc', 1], ['-2', 1], ['1.5', 1.5]]) assert.equal(scaleFromStore(text), want, String(text));
  assert.ok(sizeMatches(1.25, 1.27, 0.03));
  assert.ok(!sizeMatches(1.25, 1.27, 0.01));
});
