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

/** A scope trace sent as text holds little-endian 16-bit samples in steps of this, as base64. */
export const TRACE_STEP = 1 / 8192;

const BASE64 = (() => {
  const t = new Int8Array(128).fill(-1);
  const digits = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
  for (let i = 0; i < 64; i++) t[digits.charCodeAt(i)] = i;
  return t;
})();

/**
 * Decodes a trace sent as text (see `TRACE_STEP`) into `into` when it has the trace's length,
 * else into a new Float32Array; null when the text is no such trace (not base64, or an odd
 * number of bytes).
 */
export function decodeTrace(text, into) {
  const n = text.length;
  if (n % 4 !== 0) return null;
  const pad = n && text.charCodeAt(n - 1) === 61 ? (text.charCodeAt(n - 2) === 61 ? 2 : 1) : 0;
  const bytes = (n / 4) * 3 - pad;
  if (bytes % 2 !== 0) return null;
  const out = into && into.length === bytes / 2 ? into : new Float32Array(bytes / 2);
  let pos = 0;
  let low = 0;
  for (let i = 0; i < n; i += 4) {
    const last = i + 4 === n;
    const a = BASE64[text.charCodeAt(i)];
    const b = BASE64[text.charCodeAt(i + 1)];
    const c = last && pad === 2 ? 0 : BASE64[text.charCodeAt(i + 2)];
    const d = last && pad > 0 ? 0 : BASE64[text.charCodeAt(i + 3)];
    // Outside the alphabet a character reads as -1 from the table, or past its end as undefined.
    if (!(a >= 0 && b >= 0 && c >= 0 && d >= 0)) return null;
    const w = (a << 18) | (b << 12) | (c << 6) | d;
    for (let shift = 16; shift >= 0 && pos < bytes; shift -= 8, pos++) {
      const byte = (w >> shift) & 255;
      if (pos & 1) out[pos >> 1] = (((low | (byte << 8)) << 16) >> 16) * TRACE_STEP;
      else low = byte;
    }
  }
  return out;
}

// The typed arrays each stored meter's traces are decoded into, reused message after message.
const TRACES = new WeakMap();

function storeTrace(meter, key, v) {
  if (Array.isArray(v)) return v;
  if (typeof v !== 'string') return [];
  let held = TRACES.get(meter);
  if (!held) TRACES.set(meter, (held = { wl: null, wr: null }));
  const out = decodeTrace(v, held[key]);
  if (out === null) return [];
  held[key] = out;
  return out;
}

/**
 * Stores a `meters` message into `meter` (kept as one object, so readers hold it once) with
 * its arrival time `at`; a field that is absent or of the wrong type reads as 0, false or an
 * empty list. A trace comes as a list of numbers or as text (`decodeTrace`), which is decoded
 * into a typed array that the next message's trace overwrites. Returns false, storing
 * nothing, when the message is not an object.
 */
export function storeMeter(meter, msg, at) {
  if (!isObject(msg)) return false;
  for (const k of ['l', 'r', 'gr', 'time', 'bpm']) meter[k] = finite(msg[k]) ? msg[k] : 0;
  meter.playing = msg.playing === true;
  meter.wl = storeTrace(meter, 'wl', msg.wl);
  meter.wr = storeTrace(meter, 'wr', msg.wr);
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
