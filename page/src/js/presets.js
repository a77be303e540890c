// Factory presets, preset data, the drop-down's entries and stepping, preset names and the
// reading of stored and received presets. Pure functions: no DOM. Stored and received presets
// come from outside: nothing here throws on a malformed one.
import { DEF, KEYS } from './state.js';
import { DIVS } from './tempo.js';
import { clamp } from './knobmath.js';

/** The factory presets in list order; each sets only the keys that differ from the defaults. */
export const PRESETS = Object.freeze([
  { name: 'Tumblet', data: {} },
  { name: 'Dub Room', data: { mode: 'pp', sync: true, div: '1/4D', time: 750, mix: 0.5, drive: 0.6, sat: true, satType: 'tube', hp: 260, lp: 2200, res: 6, wob: 0.35, width: 1 } },
  { name: 'Slapback 57', data: { mode: 'normal', sync: false, time: 95, mix: 0.35, drive: 0.5, sat: true, satType: 'tube', hp: 80, lp: 5000, res: 0, wob: 0.1, width: 0.3 } },
  { name: 'Glass Tennis', data: { mode: 'pp', sync: true, div: '1/16', time: 125, mix: 0.45, drive: 0.1, sat: true, satType: 'tape', hp: 900, lp: 16000, res: 8, wob: 0.05, width: 1 } },
  { name: 'Burnt Tape', data: { mode: 'normal', sync: true, div: '1/4', time: 500, mix: 0.5, drive: 0.85, sat: true, satType: 'fuzz', hp: 200, lp: 3000, res: 3, wob: 0.7, width: 0.7 } },
  { name: 'Runaway', data: { mode: 'pp', sync: true, div: '1/8', time: 250, mix: 0.5, drive: 0.7, sat: true, satType: 'tape', hp: 350, lp: 4200, res: 5, wob: 0.4, width: 1 } },
  { name: 'Clean Digital', data: { mode: 'normal', sync: true, div: '1/8', time: 250, mix: 0.3, drive: 0, sat: false, satType: 'tape', hp: 20, lp: 18000, res: 0, wob: 0, width: 1 } },
]);

/** Drop-down value of "My Default". */
export const MY_DEFAULT = 'My Default';

/** Drop-down value prefix of a user preset. */
export const USER_PREFIX = 'u:';

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const finite = (v) => typeof v === 'number' && Number.isFinite(v);
const round = (v, decimals) => {
  const k = 10 ** decimals;
  return Math.round(v * k) / k;
};

/** Preset data of a state: every key of `KEYS`, numbers rounded (4 decimals unless told). */
export function presetData(P, decimals = 4) {
  const out = {};
  for (const k of KEYS) {
    const v = P[k];
    out[k] = finite(v) ? round(v, decimals) : v === undefined ? null : v;
  }
  return out;
}

/**
 * A typed preset name as it is saved: trimmed, without \ / : * ? " < > |, at most 40
 * characters (whole characters: a pair of UTF-16 halves is never split).
 */
export function cleanName(text) {
  const t = String(text ?? '').trim().replace(/[\\/:*?"<>|]/g, '').trim();
  return Array.from(t).slice(0, 40).join('').trim();
}

/** A preset file's name less a final ".velvik" or ".json" in any letter case. */
export function fileBaseName(fileName) {
  return String(fileName ?? '').replace(/\.(velvik|json)$/i, '');
}

/**
 * Reads a preset file's text: the object's `data` member when it has one, else the whole
 * object; null when the text is not JSON or gives no object.
 */
export function readPresetFile(text) {
  let v;
  try {
    v = JSON.parse(String(text));
  } catch {
    return null;
  }
  if (isObject(v) && Object.prototype.hasOwnProperty.call(v, 'data')) v = v.data;
  return isObject(v) ? v : null;
}

/**
 * An empty user preset set: name to data, with no prototype, so that any name is an entry of
 * its own ("__proto__" set on a plain object would replace its prototype and be lost;
 * "constructor" or "toString" would read as inherited members).
 */
export function userSet() {
  return Object.create(null);
}

/** A user preset set from stored text: name to data, keeping only entries whose data is an object. */
export function readUserPresets(text) {
  let v;
  try {
    v = JSON.parse(String(text));
  } catch {
    return userSet();
  }
  const out = userSet();
  if (!isObject(v)) return out;
  for (const [name, data] of Object.entries(v)) if (name && isObject(data)) out[name] = data;
  return out;
}

/** "My Default" from stored text: an object, or null. */
export function readUserDefault(text) {
  if (text == null) return null;
  try {
    const v = JSON.parse(String(text));
    return isObject(v) ? v : null;
  } catch {
    return null;
  }
}

/** The user set of a `presetList` message: exactly its items that have a name and object data. */
export function userSetFromList(msg) {
  const out = userSet();
  const items = isObject(msg) && Array.isArray(msg.items) ? msg.items : [];
  for (const it of items) {
    if (!isObject(it) || typeof it.name !== 'string' || !it.name || !isObject(it.data)) continue;
    out[it.name] = it.data;
  }
  return out;
}

/** User preset names in the drop-down's order (locale comparison). */
export function sortedNames(USERP) {
  return Object.keys(USERP).sort((a, b) => a.localeCompare(b));
}

/**
 * The drop-down's groups: "Factory" ("My Default" while it exists, then the factory names) and,
 * only with user presets, "My presets"; each entry { value, label }.
 */
export function presetGroups(USER, USERP) {
  const factory = [];
  if (USER) factory.push({ value: MY_DEFAULT, label: MY_DEFAULT });
  for (const p of PRESETS) factory.push({ value: p.name, label: p.name });
  const groups = [{ label: 'Factory', entries: factory }];
  const names = sortedNames(USERP);
  if (names.length) groups.push({ label: 'My presets', entries: names.map((n) => ({ value: USER_PREFIX + n, label: n })) });
  return groups;
}

/** Every drop-down value in order, both groups. */
export function presetValues(USER, USERP) {
  return presetGroups(USER, USERP).flatMap((g) => g.entries.map((e) => e.value));
}

/** The value `step` entries from `current`, wrapping at both ends; -1 stands for a current value not listed. */
export function stepValue(values, current, step) {
  const n = values.length;
  if (!n) return null;
  const i = values.indexOf(current);
  return values[(((i + step) % n) + n) % n];
}

/** The preset data a drop-down value names, or null when it names nothing. */
export function presetSource(value, USER, USERP) {
  const v = String(value ?? '');
  if (v === MY_DEFAULT) return isObject(USER) ? USER : null;
  if (v.startsWith(USER_PREFIX)) {
    const name = v.slice(USER_PREFIX.length);
    return Object.prototype.hasOwnProperty.call(USERP, name) && isObject(USERP[name]) ? USERP[name] : null;
  }
  const f = PRESETS.find((p) => p.name === v);
  return f ? f.data : null;
}

const DIV_TEXTS = DIVS.map((d) => d.text);
const NUMBER_RANGES = {
  time: [20, 2000], fb: [0, 1.1], hp: [20, 2000], lp: [400, 18000], res: [-6, 14], drive: [0, 1], wob: [0, 1],
  mix: [0, 1], width: [0, 1], pan: [-1, 1], duck: [0, 1], crazy: [0, 1], bpm: [40, 240],
};

/**
 * The page state a preset gives: the defaults, then the current tempo and Kill dry, then the
 * preset's own keys, and Bypass off. Values of the wrong type read as the knobs read them
 * (a missing number counts as 0) or fall back to the default; keys outside the state are left out.
 */
export function presetState(current, source) {
  const src = isObject(source) ? source : {};
  const st = { ...DEF, bpm: current.bpm, dryKill: current.dryKill };
  for (const k of Object.keys(DEF)) if (Object.prototype.hasOwnProperty.call(src, k)) st[k] = src[k];
  for (const [k, [lo, hi]] of Object.entries(NUMBER_RANGES)) {
    const n = Number(st[k]);
    st[k] = clamp(Number.isFinite(n) && st[k] !== null && st[k] !== '' ? n : k === 'bpm' ? current.bpm : 0, lo, hi);
  }
  for (const k of ['sat', 'sync', 'dryKill', 'agc']) st[k] = st[k] === true;
  st.mode = st.mode === 'normal' ? 'normal' : 'pp';
  st.satType = ['tape', 'tube', 'fuzz'].includes(st.satType) ? st.satType : 'tape';
  st.div = DIV_TEXTS.includes(st.div) ? st.div : null;
  st.bypass = false;
  return st;
}
