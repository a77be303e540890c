// The page's side of the bridge payloads as pure functions: the `params` set built from the
// page state, a `state` or `meters` message read into plain values, and the touch key of a
// pressed control. Payloads come from outside: nothing here throws on a malformed one. No DOM.
import { DIVS } from './tempo.js';

/** Fields of a `params` message, in the order they are built. */
export const PARAM_FIELDS = Object.freeze([
  'time', 'fb', 'hp', 'lp', 'res', 'drive', 'wob', 'mix', 'width', 'pan', 'duck', 'crazy',
  'mode', 'sat', 'satType', 'agc', 'dryKill', 'bypass', 'sync', 'div',
]);

/** The knobs a `state` message sets, when present. */
export const STATE_KNOBS = Object.freeze(['time', 'fb', 'hp', 'lp', 'res', 'drive', 'wob', 'mix', 'width', 'pan', 'crazy']);

/** The switches a `state` message sets; an absent one counts as off. */
export const STATE_SWITCHES = Object.freeze(['sat', 'agc', 'dryKill', 'bypass']);

const SAT_TYPES = ['tape', 'tube', 'fuzz'];
const DIV_TEXTS = DIVS.map((d) => d.text);

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const finite = (v) => typeof v === 'number' && Number.isFinite(v);
const numberOr0 = (v) => (Number.isFinite(Number(v)) && v !== null && v !== '' ? Number(v) : 0);

/** A saturation type text as the page holds it: one of the three in lower case, else "tape". */
export function satTypeOf(v) {
  const t = typeof v === 'string' ? v.toLowerCase() : '';
  return SAT_TYPES.includes(t) ? t : 'tape';
}

/** The `params` payload from the page state, fields in `PARAM_FIELDS` order. */
export function buildParams(P) {
  const out = {};
  for (const k of PARAM_FIELDS.slice(0, 12)) out[k] = numberOr0(P[k]);
  out.mode = P.mode === 'normal' ? 'normal' : 'pp';
  out.sat = !!P.sat;
  out.satType = satTypeOf(P.satType);
  out.agc = !!P.agc;
  out.dryKill = !!P.dryKill;
  out.bypass = !!P.bypass;
  const div = typeof P.div === 'string' ? P.div : '';
  out.sync = !!P.sync && div !== '';
  out.div = div;
  return out;
}

/** A received tempo as the page tempo: a positive finite number rounded, else null. */
export function tempoOf(v) {
  return finite(v) && v > 0 ? Math.round(v) : null;
}

/**
 * Reads a `state` message against the current page state `P` (which it does not change) and
 * returns what applying it sets, or null when the message is not an object:
 * { bpm, knobs: {key: value}, switches: {sat, agc, dryKill, bypass}, sync, div, satType, mode,
 *   duck, tint, version, neg, skin, standalone }.
 * `bpm`, `duck`, `tint`, `version`, `neg` and `skin` are undefined when the message gives none
 * usable; knobs that are absent or not finite numbers are left out. With sync on, an empty,
 * absent or unknown division keeps the current one; with sync off the division is cleared.
 * `standalone` is true only when the native side says it is the standalone application.
 */
export function readState(msg, P) {
  if (!isObject(msg)) return null;
  const knobs = {};
  for (const k of STATE_KNOBS) if (finite(msg[k])) knobs[k] = msg[k];
  const switches = {};
  for (const k of STATE_SWITCHES) switches[k] = msg[k] === true;
  const sync = msg.sync === true;
  let div = null;
  if (sync) div = DIV_TEXTS.includes(msg.div) ? msg.div : P.div;
  const version = (typeof msg.version === 'string' || finite(msg.version)) && msg.version ? String(msg.version) : undefined;
  return {
    bpm: tempoOf(msg.bpm) ?? undefined,
    knobs,
    switches,
    sync,
    div,
    satType: satTypeOf(msg.satType),
    mode: msg.mode === 'normal' ? 'normal' : 'pp',
    duck: finite(msg.duck) ? msg.duck : undefined,
    tint: finite(msg.tint) ? msg.tint : undefined,
    version,
    neg: typeof msg.neg === 'boolean' ? msg.neg : undefined,
    skin: finite(msg.skin) ? msg.skin : undefined,
    standalone: msg.standalone === true,
  };
}

/** The meter values before any message has arrived. */
export function emptyMeter() {
  return { l: 0, r: 0, gr: 0, playing: false, time: 0, bpm: 120, wl: [], wr: [], at: 0 };
}

/**
 * Stores a `meters` message into `meter` (kept as one object, so readers hold it once) with
 * its arrival time `at`; a field that is absent or of the wrong type reads as 0, false or an
 * empty list. Returns false, storing nothing, when the message is not an object.
 */
export function storeMeter(meter, msg, at) {
  if (!isObject(msg)) return false;
  for (const k of ['l', 'r', 'gr', 'time', 'bpm']) meter[k] = finite(msg[k]) ? msg[k] : 0;
  meter.playing = msg.playing === true;
  meter.wl = Array.isArray(msg.wl) ? msg.wl : [];
  meter.wr = Array.isArray(msg.wr) ? msg.wr : [];
  meter.at = at;
  return true;
}

/** Touch keys of the controls known by element id. */
export const TOUCHK = Object.freeze({
  mNormal: 'mode', mPP: 'mode', bypass: 'bypass', satOn: 'sat', stTape: 'satType', stTube: 'satType',
  stFuzz: 'satType', sync: 'sync', agc: 'agc', dryKill: 'dryKill', duck: 'duck', map: 'time',
});

/**
 * The touch key of the control an event target belongs to, or null: a knob gives its key, a
 * division chip "div", the filter curve the key of the dot nearest the pointer (`dotKey`, "hp"
 * when none), the controls of `TOUCHK` theirs. Walks up from the target through `parentElement`.
 */
export function touchKeyOf(target, dotKey) {
  for (let n = target; n; n = n.parentElement) {
    const id = n.id;
    if (id && Object.prototype.hasOwnProperty.call(TOUCHK, id)) return TOUCHK[id];
    if (id === 'fcurve') return dotKey || 'hp';
    const data = n.dataset;
    if (data && data.k && n.classList && n.classList.contains('knob')) return data.k;
    if (data && data.div && n.classList && n.classList.contains('chip')) return 'div';
  }
  return null;
}
